// Accordion, AccordionItem and Show: views that pick what they draw. The accordion hands its
// context down; an item is open while its value is in the list at /state/_ui/accordion/<id>
// (the accordion's defaultOpen while the state holds no list), and a click on its header writes
// the toggled list. Show draws its children or its fallback in the parent's layout.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/layout/navigation_rules.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tovra::native {

namespace {

const Object &stateNamespace(const RenderContext &ctx) {
    static const Object none;
    const Value *ns = ctx.state ? ctx.state->find("state") : nullptr;
    return ns && ns->isObject() ? ns->asObject() : none;
}

// The header button: as large as the chevron, icon and title its layout holds (a button's own
// hint counts only its own text, which it has none of, and would cut the title to a letter).
class HeaderButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // Narrower than that only where its column is.
    QSize minimumSizeHint() const override {
        const QSize own = QPushButton::minimumSizeHint();
        return layout() ? QSize(own.width(), std::max(own.height(), layout()->minimumSize().height())) : own;
    }
};

class AccordionView final : public ComponentView {
public:
    explicit AccordionView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QVBoxLayout(widget());
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(4);
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto c = std::make_shared<AccordionContext>();
        c->id = std::string(textOf(props, "id").value_or(""));
        const Value *multi = props.find("openMultiple");
        c->openMultiple = multi && multi->isBool() && multi->asBool();
        c->defaultOpen = nav::defaultOpenOf(props.find("defaultOpen"));
        ctx_ = std::move(c);
    }
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        RenderContext inner = context();
        inner.accordion = ctx_;
        ChildList &list = childList("children");
        if (r.renderChildren(list, node.children, inner, widget()))
            fillBox(box_, Reconciler::widgetsOf(list));
    }

private:
    QVBoxLayout *box_;
    std::shared_ptr<const AccordionContext> ctx_;
};

class AccordionItemView final : public ComponentView {
public:
    explicit AccordionItemView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        auto *col = new QVBoxLayout(widget());
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        header_ = new HeaderButton(widget());
        header_->setFlat(true);
        header_->setStyleSheet("QPushButton { text-align: left; border: none; padding: 4px 0px; }");
        auto *row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);
        chevron_ = new IconLabel(header_);
        icon_ = new IconLabel(header_);
        title_ = makePlainLabel(header_);
        QFont f = textFont(TextStyle::subheadline, title_->font());
        f.setBold(true);
        title_->setFont(f);
        row->addWidget(chevron_);
        row->addWidget(icon_);
        row->addWidget(title_, 1);
        header_->setMinimumHeight(row->sizeHint().height());
        markPart(header_, "header");
        // A press on the item is a press on its header, as a person's click would be.
        markPressedBy(widget(), header_);
        col->addWidget(header_);
        content_ = new QWidget(widget());
        box_ = new QVBoxLayout(content_);
        box_->setContentsMargins(0, 6, 0, 0);
        col->addWidget(content_);
        content_->hide();
        QObject::connect(header_, &QPushButton::clicked, widget(), [this] { toggle(); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        value_ = std::string(textOf(props, "value").value_or(""));
        setPlainText(title_, textOf(props, "header").value_or(""));
        auto icon = textOf(props, "icon").value_or("");
        icon_->setIcon(icon.empty() ? std::string_view() : sfSymbol(icon), 12, std::nullopt);
        const Value *d = props.find("disabled");
        header_->setEnabled(!(d && d->isBool() && d->asBool()));
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        const auto &acc = context().accordion;
        std::vector<std::string> open =
            acc ? nav::expandedSet(stateNamespace(context()), acc->id, acc->defaultOpen) : std::vector<std::string>{};
        bool expanded = std::find(open.begin(), open.end(), value_) != open.end();
        chevron_->setIcon(sfSymbol(expanded ? "chevron-down" : "chevron-right"), 12, std::nullopt);
        widget()->setProperty("tovraExpanded", expanded);
        ChildList &list = childList("children");
        if (r.renderChildren(list, node.children, context(), content_))
            fillBox(box_, Reconciler::widgetsOf(list));
        content_->setVisible(expanded);
    }

private:
    void toggle() {
        const auto &acc = context().accordion;
        if (!acc || !context().scope)
            return;
        auto open = nav::toggled(nav::expandedSet(stateNamespace(context()), acc->id, acc->defaultOpen), value_,
                                 acc->openMultiple);
        List list;
        for (auto &v : open)
            list.emplace_back(std::move(v));
        context().scope->set(nav::accordionPath(acc->id), Value(std::move(list)));
    }

    QPushButton *header_;
    IconLabel *chevron_, *icon_;
    QLabel *title_;
    QWidget *content_;
    QVBoxLayout *box_;
    std::string value_;
};

// Draws its children or its fallback with no container of its own.
class ShowView final : public TransparentBase {
public:
    explicit ShowView(QWidget *parent) : TransparentBase(parent) { setFlowLists({"children", "fallback"}); }
    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        bool children = nav::showsChildren(props);
        std::optional<std::vector<NodePtr>> none;
        r.renderChildren(childList("children"), children ? node.children : none, context(), container());
        std::optional<std::vector<NodePtr>> fallback;
        if (!children && node.fallback)
            fallback = std::vector<NodePtr>{node.fallback};
        r.renderChildren(childList("fallback"), fallback, context(), container());
    }
};

} // namespace

void registerAccordionViews(DispatchTable &table) {
    table.registerFactory("Accordion", factoryOf<AccordionView>());
    table.registerFactory("AccordionItem", factoryOf<AccordionItemView>());
    table.registerFactory("Show", factoryOf<ShowView>());
}

} // namespace tovra::native
