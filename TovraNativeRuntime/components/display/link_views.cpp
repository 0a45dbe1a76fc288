// Link, Breadcrumb and BreadcrumbItem. A click sends the node's own onClick when it has one;
// otherwise the href opens, and only a web or mail address ever does (openLink).
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tovra::native {

namespace {

// A flat button whose label is a row of an icon, a text and a trailing icon. Its own text is
// the label's (read by automation), drawn by the row, not by the button.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(QWidget *parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        lead = new IconLabel(this);
        label = makePlainLabel(this);
        trail = new IconLabel(this);
        row->addWidget(lead);
        row->addWidget(label);
        row->addWidget(trail);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    void setLabel(std::string_view text) {
        setPlainText(label, text);
        setText(label->text());
    }
    IconLabel *lead, *trail;
    QLabel *label;

protected:
    void paintEvent(QPaintEvent *) override {}
};

std::optional<Value> copyOf(const Value *v) {
    return v ? std::optional<Value>(*v) : std::nullopt;
}

// The click of links and breadcrumb items.
void follow(const RenderContext &ctx, const std::optional<Value> &onClick, std::string_view href) {
    if (onClick) {
        dispatchHandler(ctx, onClick);
        return;
    }
    if (!href.empty())
        openLink(ctx, href);
}

class LinkView final : public WidgetView<LinkButton> {
public:
    explicit LinkView(QWidget *parent) : WidgetView(parent) {
        QFont f = textFont(TextStyle::callout, w()->label->font());
        f.setWeight(QFont::Medium);
        w()->label->setFont(f);
        QObject::connect(w(), &QPushButton::clicked, w(), [this] { follow(context(), onClick_, href_); });
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::LinkProps::decode(props);
        href_ = p.href.value_or("");
        const bool external = isExternalHref(href_);
        const QColor accent = tokenColor("accent");
        markForeground(w()->label, accent);
        markForeground(w(), accent);
        w()->setLabel(inheritedCase(context(), p.label));
        w()->lead->setIcon(!external && p.icon && !p.icon->empty() ? sfSymbol(*p.icon) : "", 12, accent);
        w()->trail->setIcon(external ? "arrow.up.right" : "", 10, accent);
    }
    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        onClick_ = copyOf(rawProp(node, "onClick"));
    }

private:
    std::string href_;
    std::optional<Value> onClick_;
};

class BreadcrumbItemView final : public WidgetView<LinkButton> {
public:
    explicit BreadcrumbItemView(QWidget *parent) : WidgetView(parent) {
        w()->label->setFont(textFont(TextStyle::caption, w()->label->font()));
        QObject::connect(w(), &QPushButton::clicked, w(), [this] {
            if (clickable())
                follow(context(), onClick_, href_);
        });
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::BreadcrumbItemProps::decode(props);
        href_ = p.href.value_or("");
        icon_ = p.icon.value_or("");
        w()->setLabel(p.label);
        restyle();
    }
    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        const bool had = clickable();
        onClick_ = copyOf(rawProp(node, "onClick"));
        if (had != clickable())
            restyle();
    }

private:
    bool clickable() const { return onClick_ || !href_.empty(); }
    void restyle() {
        // A clickable item is tinted; a plain one is text in the label colour.
        const QColor c = clickable() ? tokenColor("accent") : tokenColor("fg");
        markForeground(w()->label, c);
        markForeground(w(), c);
        w()->setCursor(clickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        w()->setFocusPolicy(clickable() ? Qt::StrongFocus : Qt::NoFocus);
        w()->lead->setIcon(icon_.empty() ? "" : sfSymbol(icon_), 11, c);
    }
    std::string href_, icon_;
    std::optional<Value> onClick_;
};

class BreadcrumbView final : public ComponentView {
public:
    explicit BreadcrumbView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        row_ = new QHBoxLayout(widget());
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(6);
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        // Absent or not a string: "/"; an empty separator stays empty.
        separator_ = props::BreadcrumbProps::decode(props).separator.value_or("/");
        for (QLabel *l : separators_)
            setPlainText(l, separator_);
    }
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        ChildList &list = childList("children");
        if (!r.renderChildren(list, node.children, context(), widget()) && laidOut_)
            return;
        laidOut_ = true;
        const std::vector<QWidget *> items = Reconciler::widgetsOf(list);
        const size_t want = items.empty() ? 0 : items.size() - 1;
        while (separators_.size() > want) {
            delete separators_.back();
            separators_.pop_back();
        }
        while (separators_.size() < want) {
            QLabel *l = makePlainLabel(widget());
            l->setFont(textFont(TextStyle::caption, l->font()));
            markForeground(l, toQColor(systemColorByName("secondaryLabelColor").value_or(DynamicColor{})));
            markPart(l, "separator");
            setPlainText(l, separator_);
            separators_.push_back(l);
        }
        while (row_->count() > 0)
            delete row_->takeAt(0);
        for (size_t i = 0; i < items.size(); ++i) {
            row_->addWidget(items[i], 0, Qt::AlignVCenter);
            if (i + 1 < items.size())
                row_->addWidget(separators_[i], 0, Qt::AlignVCenter);
        }
        row_->addStretch(1);
    }

private:
    QHBoxLayout *row_;
    std::vector<QLabel *> separators_;
    std::string separator_ = "/";
    bool laidOut_ = false;
};

} // namespace

void registerLinkViews(DispatchTable &table) {
    table.registerFactory("Link", factoryOf<LinkView>());
    table.registerFactory("Breadcrumb", factoryOf<BreadcrumbView>());
    table.registerFactory("BreadcrumbItem", factoryOf<BreadcrumbItemView>());
}

} // namespace tovra::native
