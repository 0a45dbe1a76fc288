// Page: one column under an optional title, in a scroll area, in a column filling the
// viewport, or left to bottom tabs; fixed and absolute children float above it; the enter and
// leave handlers go out once per showing and hiding.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/flow.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace tovra::native {

namespace {

enum class PageLayout { scroll, viewport, tabs };

class PageView final : public ComponentView, public QObject {
public:
    explicit PageView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        QWidget *page = widget();
        outer_ = new QVBoxLayout(page);
        outer_->setContentsMargins(0, 0, 0, 0);
        outer_->setSpacing(0);
        scroll_ = new QScrollArea(page);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        column_ = new QWidget;
        column_->setAutoFillBackground(false);
        // The column is as wide as the page, never as wide as its widest content: a row that
        // needs more is clipped at the page's edge, and its siblings keep within the window.
        column_->setMinimumWidth(1);
        box_ = new QVBoxLayout(column_);
        box_->setContentsMargins(0, 0, 0, 0);
        scroll_->setWidget(column_);
        outer_->addWidget(scroll_);
        title_ = makePlainLabel(column_);
        title_->setWordWrap(true);
        markPart(title_, "title");
        title_->hide();
        page->installEventFilter(this);
        scroll_->viewport()->installEventFilter(this);
    }

    ~PageView() override {
        // Leaving the screen by going away counts as leaving.
        if (shown_)
            sendHook("onLeave");
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        auto p = props::PageProps::decode(props);
        title_text_ = p.title.value_or("");
        if (changedIn(changed, "className")) {
            style_ = classStyle(props);
            applyStyleOver(widget(), style_, TextStyle::body);
        }
        setPlainText(title_, title_text_);
        QFont f = textFont(TextStyle::largeTitle, title_->font());
        f.setWeight(QFont::Bold);
        title_->setFont(f);
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        // The handlers as the node writes them, kept for the moment they go out.
        onEnter_ = rawHandler(node, "onEnter");
        onLeave_ = rawHandler(node, "onLeave");
        std::vector<NodePtr> flow, overlays;
        for (const NodePtr &c : node.children.value_or(std::vector<NodePtr>{}))
            (c && layout::isOverlayChild(*c) ? overlays : flow).push_back(c);
        ChildList &flowList = childList("flow");
        ChildList &overList = childList("overlays");
        r.renderChildren(flowList, flow, context(), column_);
        r.renderChildren(overList, overlays, context(), widget());

        bool bottomTabs = false;
        for (const NodePtr &c : flow)
            bottomTabs |= c && layout::containsBottomTabs(*c);
        auto screen = [](const std::optional<TovraDimension> &d) {
            return d && d->kind == TovraDimension::Case::screen;
        };
        PageLayout mode = bottomTabs                               ? PageLayout::tabs
                          : screen(style_.minH) || screen(style_.h) ? PageLayout::viewport
                                                                    : PageLayout::scroll;
        setMode(mode);

        bool inlineTitle = !context().inRouter && !title_text_.empty();
        title_->setVisible(inlineTitle);
        if (context().inRouter && !title_text_.empty() && context().chrome && context().chrome->setTitle)
            context().chrome->setTitle(title_text_);

        std::string align = style_.align.value_or("");
        layout::HAlign h = align == "center"                       ? layout::HAlign::center
                           : align == "end" || align == "trailing" ? layout::HAlign::trailing
                                                                   : layout::HAlign::leading;
        layout::Justify j = layout::Justify::none;
        if (mode == PageLayout::viewport) {
            std::string word = style_.justify.value_or("");
            j = word == "end" || word == "bottom" ? layout::Justify::end
                : word == "center"                ? layout::Justify::center
                                                  : layout::Justify::none;
        }
        StackArrangement a{Qt::Vertical, style_.gap ? int(std::min<uint32_t>(*style_.gap, 10000) * 4) : 12, j,
                           qtAlignment(h), mode != PageLayout::scroll};
        std::vector<FlowItem> items;
        if (inlineTitle)
            items.push_back(FlowItem{title_, nullptr, nullptr});
        appendFlowItems(flowList, items);
        if (flowChanged(laidOut_, items) || !(a == arranged_)) {
            arrangeStack(box_, items, a);
            arranged_ = a;
        }

        overlays_ = flowItems(overList);
        placeOverlays();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == widget()) {
            if (e->type() == QEvent::Show && !shown_) {
                shown_ = true;
                sendHook("onEnter");
            } else if (e->type() == QEvent::Hide && shown_ && !widget()->isVisible()) {
                shown_ = false;
                sendHook("onLeave");
            } else if (e->type() == QEvent::Resize) {
                placeOverlays();
            }
        } else if (o == scroll_->viewport() && e->type() == QEvent::Resize) {
            fitViewport();
        }
        return false;
    }

private:
    static std::optional<Value> rawHandler(const Node &node, std::string_view key) {
        const Value *h = rawProp(node, key);
        return h ? std::optional<Value>(*h) : std::nullopt;
    }
    void sendHook(const char *key) { dispatchHandler(context(), key == std::string_view("onEnter") ? onEnter_ : onLeave_); }

    void setMode(PageLayout mode) {
        if (mode == mode_)
            return;
        mode_ = mode;
        if (mode == PageLayout::tabs) {
            // Bottom tabs fill what they are given and scroll their panels themselves.
            scroll_->takeWidget();
            column_->setParent(widget());
            outer_->insertWidget(0, column_);
            column_->show();
            scroll_->hide();
        } else if (scroll_->widget() != column_) {
            outer_->removeWidget(column_);
            scroll_->setWidget(column_);
            scroll_->show();
        }
        fitViewport();
    }

    void fitViewport() {
        // In the viewport layout the column is at least as tall as the viewport, so its
        // justify word has room to act.
        int h = mode_ == PageLayout::viewport ? scroll_->viewport()->height() : 0;
        if (column_->minimumHeight() != h)
            column_->setMinimumHeight(h);
    }

    // Each floating child at its size, placed by its own inset classes, else centred.
    void placeOverlays() {
        QWidget *page = widget();
        for (const FlowItem &it : overlays_) {
            TovraStyle s = it.node ? nodeClassStyle(*it.node) : TovraStyle{};
            QSize hint = it.widget->sizeHint().expandedTo(it.widget->minimumSize()).boundedTo(page->size());
            int w = std::max(hint.width(), 1), h = std::max(hint.height(), 1);
            if (s.w && (s.w->kind == TovraDimension::Case::full || s.w->kind == TovraDimension::Case::screen))
                w = page->width();
            auto units = [](uint32_t u) { return int(std::min<uint32_t>(u, 10000) * 4); };
            int x = s.insetLeft    ? units(*s.insetLeft)
                    : s.insetRight ? page->width() - w - units(*s.insetRight)
                                   : (page->width() - w) / 2;
            int y = s.insetTop      ? units(*s.insetTop)
                    : s.insetBottom ? page->height() - h - units(*s.insetBottom)
                                    : (page->height() - h) / 2;
            it.widget->setGeometry(x, y, w, h);
            it.widget->raise();
            if (it.widget->isHidden() && !it.widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                it.widget->show();
        }
    }

    QVBoxLayout *outer_, *box_;
    QScrollArea *scroll_;
    QWidget *column_;
    QLabel *title_;
    std::string title_text_;
    TovraStyle style_;
    std::optional<Value> onEnter_, onLeave_;
    PageLayout mode_ = PageLayout::scroll;
    std::vector<FlowItem> laidOut_, overlays_;
    StackArrangement arranged_{Qt::Vertical, -1, layout::Justify::none, {}};
    bool shown_ = false;
};

} // namespace

void registerPageView(DispatchTable &table) { table.registerFactory("Page", factoryOf<PageView>()); }

} // namespace tovra::native
