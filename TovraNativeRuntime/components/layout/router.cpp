// Router: the active stack of /state/_router as a navigation stack (root and pushed pages in
// one stacked container under a bar with a back button and the shown page's title, while there
// is a level to go back to) and its top overlay as a sheet. The view writes no state: the
// user's back and dismissal send one "router.pop" per level removed.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/layout/navigation_rules.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>

namespace tovra::native {

namespace {

Value popHandler() {
    Object o;
    o.set("action", Value("router.pop"));
    return Value(std::move(o));
}

std::string pageTitle(const NodePtr &page) {
    const Value *t = page && page->props ? page->props->find("title") : nullptr;
    return t && t->isString() ? t->asString() : std::string();
}

class RouterView final : public ComponentView {
public:
    explicit RouterView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        auto *col = new QVBoxLayout(widget());
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        bar_ = new QWidget(widget());
        auto *row = new QHBoxLayout(bar_);
        row->setContentsMargins(8, 4, 8, 4);
        back_ = new QToolButton(bar_);
        back_->setText(QStringLiteral("‹ Back"));
        back_->setPopupMode(QToolButton::DelayedPopup);
        back_->setMenu(new QMenu(back_));
        markPart(back_, "back");
        row->addWidget(back_);
        // The shown page's title, beside the way back to the page it was pushed on.
        title_ = makePlainLabel(bar_);
        QFont f = textFont(TextStyle::headline, title_->font());
        f.setBold(true);
        title_->setFont(f);
        markPart(title_, "title");
        row->addWidget(title_, 1);
        col->addWidget(bar_);
        bar_->hide();
        stackHost_ = new QWidget(widget());
        pages_ = new QStackedLayout(stackHost_);
        col->addWidget(stackHost_, 1);
        error_ = makePlainLabel(widget());
        styleAsDiagnostic(error_);
        markForeground(error_, QColor(Qt::red));
        error_->setContentsMargins(16, 16, 16, 16);
        error_->setWordWrap(true);
        col->addWidget(error_);
        error_->hide();
        QObject::connect(back_, &QToolButton::clicked, widget(), [this] { goBack(1); });
    }

    ~RouterView() override {
        childList("sheet").clear();
        delete sheet_.data();
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto initial = textOf(props, "initial");
        initial_ = initial ? std::string(*initial) : "/";
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        auto pages = nav::pagesByPath(node);
        const Value *ns = context().state ? context().state->find("state") : nullptr;
        Object empty;
        const Object &state = ns && ns->isObject() ? ns->asObject() : empty;
        nav::Split s = nav::split(nav::resolved(state, pages));

        // Root, then the pushed pages, each kept by its entry's identity.
        std::vector<std::pair<std::string, NodePtr>> shown;
        if (!s.pushStack.empty()) {
            for (const auto &e : s.pushStack)
                shown.emplace_back(e.id, e.pageNode);
        } else if (auto it = pages.find(initial_); it != pages.end()) {
            shown.emplace_back("__initial__", it->second);
        }
        RenderContext inner = context();
        inner.inRouter = true;
        ChildList &list = childList("stack");
        while (list.size() > shown.size())
            r.destroy(list.back()), list.pop_back();
        list.resize(shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            r.renderOne(list[i], shown[i].second, shown[i].first, inner, stackHost_);
            QWidget *w = list[i] && list[i]->view ? list[i]->view->widget() : nullptr;
            if (w && pages_->indexOf(w) < 0)
                pages_->insertWidget(int(i), w);
        }
        QWidget *top = list.empty() || !list.back()->view ? nullptr : list.back()->view->widget();
        if (top)
            pages_->setCurrentWidget(top);
        stackHost_->setVisible(top != nullptr);
        error_->setVisible(shown.empty());
        if (shown.empty()) {
            std::string text = nav::noRootText(initial_, pages);
            setPlainText(error_, text);
            markOwnText(widget(), text, error_);
        } else if (widget()->property("tovraText").isValid()) {
            widget()->setProperty("tovraText", QVariant());
            widget()->setProperty("tovraTextWidget", QVariant());
        }

        // The levels the user can go back: the pages below the top, and below a stack whose
        // first page is not the initial one, the initial page that a pop of it shows again.
        std::vector<std::pair<std::string, NodePtr>> below(shown.begin(), shown.empty() ? shown.end() : shown.end() - 1);
        if (!s.pushStack.empty() && s.pushStack.front().path != initial_)
            if (auto it = pages.find(initial_); it != pages.end())
                below.insert(below.begin(), {initial_, it->second});
        depth_ = below.size();
        bar_->setVisible(depth_ > 0);
        if (depth_ > 0)
            setPlainText(title_, pageTitle(shown.back().second));
        // The back button answers to the router's path, as the page's does.
        const QString backName = node.axPath() ? QString::fromStdString(*node.axPath() + ".back") : QString();
        if (back_->objectName() != backName)
            back_->setObjectName(backName);
        QMenu *menu = back_->menu();
        menu->clear();
        for (size_t level = depth_; level-- > 0;) {
            std::string title = pageTitle(below[level].second);
            size_t n = depth_ - level;
            QAction *a = menu->addAction(QString::fromStdString(title.empty() ? below[level].first : title));
            QObject::connect(a, &QAction::triggered, widget(), [this, n] { goBack(n); });
        }
        if (!shown.empty() && context().chrome && context().chrome->setTitle)
            context().chrome->setTitle(pageTitle(shown.back().second));

        renderSheet(r, s.overlays.empty() ? nullptr : &s.overlays.back());
    }

private:
    // The user went back n levels: one pop per level, the stack follows when the state does.
    void goBack(size_t n) {
        n = std::min(n, depth_);
        for (size_t i = 0; i < n; ++i)
            dispatchHandler(context(), popHandler());
    }

    void renderSheet(Reconciler &r, const nav::ResolvedEntry *top) {
        ChildList &list = childList("sheet");
        if (!top) {
            if (!list.empty())
                r.destroy(list[0]), list.clear();
            if (sheet_)
                sheet_->close();
            return;
        }
        if (!sheet_) {
            sheet_ = new SheetOverlay(overlayLayer(widget()));
            markPart(sheet_, "sheet", widget());
            sheet_->onUserDismiss = [this] { dispatchHandler(context(), popHandler()); };
        }
        list.resize(1);
        r.renderOne(list[0], top->pageNode, top->id, context(), sheet_->content());
        if (QWidget *w = list[0] && list[0]->view ? list[0]->view->widget() : nullptr)
            if (sheet_->content()->layout()->indexOf(w) < 0)
                sheet_->content()->layout()->addWidget(w);
        unsigned d = nav::sheetDetents(*top);
        sheet_->present((d & nav::detentMedium ? SheetOverlay::medium : 0u) |
                            (d & nav::detentLarge ? SheetOverlay::large : 0u),
                        top->dismissable);
    }

    QWidget *bar_, *stackHost_;
    QToolButton *back_;
    QStackedLayout *pages_;
    QLabel *title_, *error_;
    QPointer<SheetOverlay> sheet_;
    std::string initial_ = "/";
    size_t depth_ = 0;
};

} // namespace

void registerRouterView(DispatchTable &table) { table.registerFactory("Router", factoryOf<RouterView>()); }

} // namespace tovra::native
