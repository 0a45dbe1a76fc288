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
        back_->setProperty("tovraCensusType", QStringLiteral("Button"));
        markOwnText(back_, "Back");
        markIcon(back_, "chevron.left");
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
        // Only the top page is in the layout and shown; the pages below it stay hidden beside
        // it, so that showing, laying out and painting a page never walks the whole stack.
        stackHost_ = new QWidget(widget());
        pages_ = new QVBoxLayout(stackHost_);
        pages_->setContentsMargins(0, 0, 0, 0);
        pages_->setSpacing(0);
        col->addWidget(stackHost_, 1);
        error_ = makePlainLabel(widget());
        styleAsDiagnostic(error_);
        markForeground(error_, QColor(Qt::red));
        error_->setContentsMargins(16, 16, 16, 16);
        error_->setWordWrap(true);
        col->addWidget(error_);
        error_->hide();
        QObject::connect(back_, &QToolButton::clicked, widget(), [this] { goBack(1); });
        QObject::connect(back_->menu(), &QMenu::aboutToShow, widget(), [this] { fillBackMenu(); });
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
        static const std::string initialId = "__initial__";
        std::vector<std::pair<const std::string *, const NodePtr *>> shown;
        shown.reserve(s.pushStack.size());
        if (!s.pushStack.empty()) {
            for (const auto &e : s.pushStack)
                shown.emplace_back(&e.id, &e.pageNode);
        } else if (auto it = pages.find(initial_); it != pages.end()) {
            shown.emplace_back(&initialId, &it->second);
        }
        RenderContext inner = context();
        inner.inRouter = true;
        ChildList &list = childList("stack");
        while (list.size() > shown.size())
            r.destroy(list.back()), list.pop_back();
        list.resize(shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            // A page below the top that is still the entry and node it was drawn from stays
            // as it was, hidden and not reported as drawn: a push costs the new page alone, at
            // any depth. It is drawn again when it shows.
            const auto &slot = list[i];
            if (i + 1 < shown.size() && slot && slot->rendererId == *shown[i].first && slot->node == *shown[i].second)
                continue;
            if (r.renderOne(list[i], *shown[i].second, *shown[i].first, inner, stackHost_))
                if (QWidget *w = list[i] && list[i]->view ? list[i]->view->widget() : nullptr; w && w != top_)
                    w->hide();
        }
        QWidget *top = list.empty() || !list.back()->view ? nullptr : list.back()->view->widget();
        if (top != top_) {
            if (top_) {
                top_->hide();
                pages_->removeWidget(top_);
            }
            top_ = top;
            if (top) {
                pages_->addWidget(top);
                top->show();
            }
        }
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
        initialBelow_ = nullptr;
        if (!s.pushStack.empty() && s.pushStack.front().path != initial_)
            if (auto it = pages.find(initial_); it != pages.end())
                initialBelow_ = it->second;
        depth_ = (shown.empty() ? 0 : shown.size() - 1) + (initialBelow_ ? 1 : 0);
        bar_->setVisible(depth_ > 0);
        if (depth_ > 0)
            setPlainText(title_, pageTitle(*shown.back().second));
        // The back button answers to the router's path, as the page's does.
        const QString backName = node.axPath() ? QString::fromStdString(*node.axPath() + ".back") : QString();
        if (back_->objectName() != backName) {
            back_->setObjectName(backName);
            // A control of its own in the census while it shows, under that name.
            back_->setProperty("tovraCensusKey", backName.isEmpty() ? QVariant() : QVariant(backName));
        }
        if (!shown.empty() && context().chrome && context().chrome->setTitle)
            context().chrome->setTitle(pageTitle(*shown.back().second));

        renderSheet(r, s.overlays.empty() ? nullptr : &s.overlays.back());
        // The menu of levels is filled when it opens: a deep stack costs nothing per pass.
        stack_ = std::move(s.pushStack);
    }

private:
    // The levels to go back to, the nearest first, named by their pages' titles or paths.
    void fillBackMenu() {
        QMenu *menu = back_->menu();
        menu->clear();
        std::vector<std::pair<std::string, NodePtr>> below;
        if (initialBelow_)
            below.emplace_back(initial_, initialBelow_);
        for (size_t i = 0; i + 1 < stack_.size(); ++i)
            below.emplace_back(stack_[i].path, stack_[i].pageNode);
        for (size_t level = below.size(); level-- > 0;) {
            std::string title = pageTitle(below[level].second);
            size_t n = below.size() - level;
            QAction *a = menu->addAction(QString::fromStdString(title.empty() ? below[level].first : title));
            QObject::connect(a, &QAction::triggered, widget(), [this, n] { goBack(n); });
        }
    }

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
    QVBoxLayout *pages_;
    QPointer<QWidget> top_;
    QLabel *title_, *error_;
    QPointer<SheetOverlay> sheet_;
    std::string initial_ = "/";
    size_t depth_ = 0;
    // The pushed entries and the initial page below them, as the last pass drew them.
    std::vector<nav::ResolvedEntry> stack_;
    NodePtr initialBelow_;
};

} // namespace

void registerRouterView(DispatchTable &table) { table.registerFactory("Router", factoryOf<RouterView>()); }

} // namespace tovra::native
