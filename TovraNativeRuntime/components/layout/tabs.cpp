// Tabs: a switcher over one panel per tab, every panel kept and the inactive ones hidden, so a
// tab keeps its typed text and scroll position while another shows. The switcher is a row of
// exclusive segments above the panels, raised into the window's toolbar at 560 px or more in
// the toolbar form, or a bar at the bottom with icons, badges and a sliding highlight. The
// active value lives at /state/_ui/tabs/<id>; a pick writes it and the pass shows it.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/layout/navigation_rules.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/symbol_icon.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tovra::native {

namespace {

// A tab's panel. In the bottom form it fills what it is given and scrolls; above or below a
// switcher row its height is that of its content at its width, so the Tabs take no more room
// than the active tab needs. Those measures are kept until the content's column is invalidated:
// a panel shown again is asked for them by every layout above it, and asking the column walks
// every widget in it.
class PanelArea final : public QScrollArea {
public:
    explicit PanelArea(QWidget *parent) : QScrollArea(parent) { setFits(false); }
    // The content goes first, while its column can still tell this panel it was invalidated.
    ~PanelArea() override { delete widget(); }
    void setFits(bool fits) {
        if (set_ && fits == fits_)
            return;
        set_ = true;
        fits_ = fits;
        forget();
        setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        setSizePolicy(fits ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                      fits ? QSizePolicy::Preferred : QSizePolicy::Expanding);
        updateGeometry();
    }
    void forget() {
        hint_.reset();
        minHint_.reset();
        heights_.clear();
    }
    // The content's column was invalidated: its measures may have changed, and the layout this
    // panel sits in hears of it (a scroll area does not pass it on by itself).
    void contentChanged() {
        forget();
        if (fits_)
            updateGeometry();
    }
    QSize sizeHint() const override {
        if (!fits_ || !widget())
            return QScrollArea::sizeHint();
        if (!hint_)
            hint_ = widget()->sizeHint();
        return *hint_;
    }
    QSize minimumSizeHint() const override {
        if (!fits_ || !widget())
            return QScrollArea::minimumSizeHint();
        if (!minHint_)
            minHint_ = QSize(0, widget()->minimumSizeHint().height());
        return *minHint_;
    }
    bool hasHeightForWidth() const override { return fits_ && widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int w) const override {
        if (!hasHeightForWidth())
            return QScrollArea::heightForWidth(w);
        for (const auto &[width, height] : heights_)
            if (width == w)
                return height;
        const int h = widget()->heightForWidth(w);
        // A layout asks at its hint's width and at the width it sets; a few more for the
        // minimum and a window being resized.
        constexpr size_t kWidths = 4;
        if (heights_.size() == kWidths)
            heights_.erase(heights_.begin());
        heights_.emplace_back(w, h);
        return h;
    }

private:
    bool fits_ = true, set_ = false;
    mutable std::optional<QSize> hint_, minHint_;
    mutable std::vector<std::pair<int, int>> heights_; // width, height; newest last
};

// The column of a panel's content: anything in it that changes its measures invalidates it,
// and the panel measures again.
class PanelColumn final : public QVBoxLayout {
public:
    PanelColumn(QWidget *inner, PanelArea *panel) : QVBoxLayout(inner), panel_(panel) {}
    void invalidate() override {
        QVBoxLayout::invalidate();
        panel_->contentChanged();
    }

private:
    PanelArea *panel_;
};

class TabsView final : public ComponentView, public QObject {
public:
    explicit TabsView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        col_ = new QVBoxLayout(widget());
        col_->setContentsMargins(0, 0, 0, 0);
        col_->setSpacing(8);
        segments_ = new QWidget(widget());
        segRow_ = new QHBoxLayout(segments_);
        segRow_->setContentsMargins(16, 8, 16, 0);
        segRow_->setSpacing(0);
        // The segments at their own width, from the leading edge.
        segRow_->setAlignment(Qt::AlignLeft);
        markPart(segments_, "segments", widget());
        col_->addWidget(segments_);
        panelsHost_ = new QWidget(widget());
        panels_ = new QVBoxLayout(panelsHost_);
        panels_->setContentsMargins(0, 0, 0, 0);
        col_->addWidget(panelsHost_, 1);
        bar_ = new QWidget(widget());
        bar_->setObjectName("tovraTabBar");
        bar_->setAttribute(Qt::WA_StyledBackground);
        bar_->setStyleSheet("#tovraTabBar { background: rgba(127,127,127,0.12); border-radius: 22px; }");
        bar_->setMaximumWidth(nav::kTabBarMaxWidth);
        barRow_ = new QHBoxLayout(bar_);
        barRow_->setContentsMargins(8, 5, 8, 5);
        barRow_->setSpacing(4);
        pill_ = new QWidget(bar_);
        pill_->setObjectName("tovraTabPill");
        pill_->setAttribute(Qt::WA_StyledBackground);
        pill_->setStyleSheet("#tovraTabPill { background: rgba(127,127,127,0.3); border-radius: 18px; }");
        pill_->hide();
        barLine_ = new QHBoxLayout;
        barLine_->addWidget(bar_);
        col_->addLayout(barLine_);
        bar_->hide();
        group_ = new QButtonGroup(widget());
        group_->setExclusive(true);
        QObject::connect(&live_, &QTimer::timeout, widget(), [this] {
            if (context().requestPass)
                context().requestPass();
        });
        widget()->installEventFilter(this);
        bar_->installEventFilter(this);
    }

    ~TabsView() override {
        if (raised_ && context().chrome && context().chrome->setToolbarItem)
            context().chrome->setToolbarItem(nullptr);
        delete segments_.data();
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        defaultValue_ = std::string(textOf(props, "defaultValue").value_or(""));
        id_ = std::string(textOf(props, "id").value_or(""));
        form_ = nav::tabsForm(std::string(textOf(props, "position").value_or("")));
        // The bottom form fills the page it is given; the others are as tall as their content.
        QSizePolicy::Policy v = form_ == nav::TabsForm::bottom ? QSizePolicy::Expanding : QSizePolicy::Preferred;
        if (widget()->sizePolicy().verticalPolicy() != v)
            widget()->setSizePolicy(QSizePolicy::Preferred, v);
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        EvalCtx ectx;
        if (context().state)
            ectx.state = *context().state;
        std::vector<nav::TabSpec> tabs;
        int liveEvery = 0;
        const int64_t now = liveNowMs();
        for (const NodePtr &c : node.children.value_or(std::vector<NodePtr>{}))
            if (c && c->type == "Tab") {
                Object props = PropResolver::resolveProps("Tab", c->props, ectx);
                // A live label or badge shows its text now; a pass at its pace shows the next.
                if (const int every = withLiveTexts("Tab", props, now))
                    liveEvery = liveEvery == 0 ? every : std::min(liveEvery, every);
                if (auto t = nav::tabSpec(c, props)) {
                    // The labels take the case the Tabs' classes or a container's give.
                    t->label = inheritedCase(context(), t->label);
                    tabs.push_back(std::move(*t));
                }
            }
        if (liveEvery == 0) {
            live_.stop();
        } else if (live_.interval() != liveEvery || !live_.isActive()) {
            live_.setSingleShot(false);
            live_.start(liveEvery);
        }
        const Value *ns = context().state ? context().state->find("state") : nullptr;
        Object none;
        active_ = nav::activeTab(ns && ns->isObject() ? ns->asObject() : none, id_, defaultValue_);

        // Panels: one per value, kept across passes.
        std::map<std::string, QWidget *> keep;
        std::vector<QWidget *> order;
        for (const nav::TabSpec &t : tabs) {
            if (keep.count(t.value))
                continue;
            QWidget *panel = panelFor(t.value);
            Drawn &drawn = drawn_[t.value];
            // A hidden panel whose tab is the node it was drawn from stays as it was: nothing
            // of it is drawn, laid out or painted until it shows, and then it is drawn first.
            if (t.value != active_ && drawn.body == t.body) {
                r.keepRendered(drawn.nodes);
            } else {
                auto *box = static_cast<QVBoxLayout *>(panel->property("tovraBox").value<QObject *>());
                ChildList &list = childList("panel:" + t.value);
                size_t from = r.rendered().size();
                if (r.renderChildren(list, t.body->children, context(), box->parentWidget())) {
                    fillBox(box, Reconciler::widgetsOf(list));
                    box->addStretch(1);
                }
                drawn.body = t.body;
                drawn.nodes.assign(r.rendered().begin() + std::ptrdiff_t(from), r.rendered().end());
            }
            static_cast<PanelArea *>(panel)->setFits(form_ != nav::TabsForm::bottom);
            keep[t.value] = panel;
            order.push_back(panel);
        }
        for (auto it = panelWidgets_.begin(); it != panelWidgets_.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            for (auto &slot : childList("panel:" + it->first))
                r.destroy(slot);
            childList("panel:" + it->first).clear();
            drawn_.erase(it->first);
            delete it->second;
            it = panelWidgets_.erase(it);
        }
        for (size_t i = 0; i < order.size(); ++i)
            if (panels_->indexOf(order[i]) != int(i))
                panels_->insertWidget(int(i), order[i], 1);
        // The panel going away is hidden before the one coming shows: were both shown for a
        // moment, the panels would share the room and each be laid out again.
        QWidget *shown = nullptr;
        for (auto &[value, panel] : keep)
            if (value == active_)
                shown = panel;
            else
                panel->setVisible(false);
        if (shown)
            shown->setVisible(true);

        buildSwitcher(tabs);
        placeSwitcher();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == widget() && e->type() == QEvent::Resize)
            placeSwitcher();
        if (o == bar_ && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest))
            movePill(false);
        return false;
    }

private:
    QWidget *panelFor(const std::string &value) {
        auto it = panelWidgets_.find(value);
        if (it != panelWidgets_.end())
            return it->second;
        // The bottom form scrolls each panel itself, above room for the bar.
        auto *scroll = new PanelArea(panelsHost_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        auto *box = new PanelColumn(inner, scroll);
        box->setContentsMargins(16, 8, 16, 8);
        box->setSpacing(8);
        scroll->setWidget(inner);
        // A panel is transparent: what the Tabs sit on (a card, the page) shows through, and a
        // panel shown paints no backgrounds of its own over it.
        scroll->viewport()->setAutoFillBackground(false);
        inner->setAutoFillBackground(false);
        scroll->setProperty("tovraBox", QVariant::fromValue<QObject *>(box));
        panelWidgets_[value] = scroll;
        return scroll;
    }

    // The segments or bar items, rebuilt only when the tabs' look changes.
    void buildSwitcher(const std::vector<nav::TabSpec> &tabs) {
        std::string key = std::to_string(int(form_));
        for (const auto &t : tabs)
            key += "\x1f" + t.value + "\x1e" + t.label + "\x1e" + t.icon.value_or("") + "\x1e" +
                   (nav::barShowsBadge(t) ? *t.badge : std::string("\x1d"));
        if (key != built_) {
            built_ = key;
            for (QAbstractButton *b : group_->buttons()) {
                group_->removeButton(b);
                delete b;
            }
            buttons_.clear();
            bool bottom = form_ == nav::TabsForm::bottom;
            for (const nav::TabSpec &t : tabs) {
                QAbstractButton *b = bottom ? barItem(t) : segment(t);
                b->setCheckable(true);
                group_->addButton(b);
                buttons_[t.value] = b;
                std::string value = t.value;
                QObject::connect(b, &QAbstractButton::clicked, widget(), [this, value] { pick(value); });
            }
        }
        // A tab's button answers to the Tab node's path: automation presses the tab there.
        for (const nav::TabSpec &t : tabs)
            if (auto b = buttons_.find(t.value); b != buttons_.end() && t.body) {
                QString name = QString::fromStdString(Reconciler::effectiveAxId(*t.body, context().rowPath));
                if (b->second->objectName() != name) {
                    b->second->setObjectName(name);
                    b->second->setAccessibleName(name);
                }
            }
        for (auto &[value, b] : buttons_) {
            QSignalBlocker block(b);
            b->setChecked(value == active_);
            if (form_ == nav::TabsForm::bottom)
                markForeground(b, themeColor(value == active_ ? "accent" : "fg-muted"));
        }
        // No tab active: nothing highlighted.
        if (!buttons_.count(active_)) {
            group_->setExclusive(false);
            for (auto &[_, b] : buttons_)
                b->setChecked(false);
            group_->setExclusive(true);
        }
        movePill(true);
    }

    QAbstractButton *segment(const nav::TabSpec &t) {
        auto *b = new QPushButton(QString::fromStdString(t.label), segments_);
        if (t.icon && !t.icon->empty())
            b->setIcon(QIcon(symbolPixmap(sfSymbol(*t.icon), 16, themeColor("fg"))));
        markPart(b, "tab:" + t.value);
        segRow_->addWidget(b);
        return b;
    }

    QAbstractButton *barItem(const nav::TabSpec &t) {
        auto *b = new QPushButton(bar_);
        b->setFlat(true);
        b->setStyleSheet("QPushButton { border: none; background: transparent; padding: 3px 14px; }");
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *stack = new QVBoxLayout(b);
        stack->setContentsMargins(14, 3, 14, 3);
        stack->setSpacing(1);
        if (t.icon && !t.icon->empty()) {
            // The icon with room above and to its right for the badge, which sits 9 px right
            // and 6 px up from the icon's top-trailing corner.
            auto *holder = new QWidget(b);
            holder->setFixedSize(15 + 2 * 24, 15 + 6);
            auto *icon = new IconLabel(holder);
            icon->setIcon(sfSymbol(*t.icon), 15, std::nullopt);
            icon->setGeometry(24, 6, 15, 15);
            stack->addWidget(holder, 0, Qt::AlignHCenter);
            if (nav::barShowsBadge(t)) {
                auto *badge = makePlainLabel(holder);
                setPlainText(badge, *t.badge);
                QFont f = badge->font();
                f.setPixelSize(9);
                f.setBold(true);
                badge->setFont(f);
                badge->setStyleSheet("color: white; background: red; border-radius: 6px; padding: 0px 4px;");
                badge->adjustSize();
                badge->move(24 + 15 + 9 - badge->width() / 2, 0);
                markPart(badge, "badge:" + t.value);
            }
        }
        auto *label = makePlainLabel(b);
        setPlainText(label, t.label);
        label->setFont(textFont(TextStyle::caption2, label->font()));
        label->setAlignment(Qt::AlignCenter);
        stack->addWidget(label);
        b->setMinimumHeight(stack->sizeHint().height());
        markPart(b, "tab:" + t.value);
        barRow_->addWidget(b, 1);
        return b;
    }

    void pick(const std::string &value) {
        if (context().scope)
            context().scope->set(nav::tabsPath(id_), Value(value));
        if (context().requestPass)
            context().requestPass();
    }

    // The sliding highlight behind the active bar item.
    void movePill(bool animated) {
        auto it = buttons_.find(active_);
        if (form_ != nav::TabsForm::bottom || it == buttons_.end()) {
            pill_->hide();
            return;
        }
        QRect to = it->second->geometry();
        pill_->show();
        pill_->lower();
        if (!animated || !overlayAnimations() || !pill_->isVisible() || pill_->geometry().isEmpty() ||
            pillTarget_ == to) {
            pill_->setGeometry(to);
            pillTarget_ = to;
            return;
        }
        pillTarget_ = to;
        auto *anim = new QVariantAnimation(pill_);
        anim->setStartValue(pill_->geometry());
        anim->setEndValue(to);
        anim->setDuration(250);
        anim->setEasingCurve(QEasingCurve::OutBack);
        QObject::connect(anim, &QVariantAnimation::valueChanged, pill_,
                         [p = pill_](const QVariant &v) { p->setGeometry(v.toRect()); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Inline, in the toolbar (toolbar form at 560 px or more, with a toolbar to go to) or none
    // (the bottom form has its bar).
    void placeSwitcher() {
        bool bottom = form_ == nav::TabsForm::bottom;
        bar_->setVisible(bottom);
        // The bar's margins only with the bar: an empty line still holds its margins.
        barLine_->setContentsMargins(bottom ? QMargins(16, 0, 16, 10) : QMargins());
        const auto &chrome = context().chrome;
        bool canRaise = chrome && chrome->setToolbarItem;
        bool raise = form_ == nav::TabsForm::toolbar && canRaise && widget()->width() >= nav::kToolbarModeMinWidth;
        if (raise != raised_) {
            raised_ = raise;
            if (raise) {
                // The toolbar takes the control and shows it.
                col_->removeWidget(segments_);
                segments_->hide();
                segments_->setMinimumWidth(200);
                chrome->setToolbarItem(segments_);
            } else {
                if (canRaise)
                    chrome->setToolbarItem(nullptr);
                segments_->setParent(widget());
                segments_->setMinimumWidth(0);
                col_->insertWidget(0, segments_);
            }
        }
        widget()->setProperty("tovraToolbar", raised_);
        if (!raised_)
            segments_->setVisible(!bottom);
    }

    QVBoxLayout *col_, *panels_;
    QHBoxLayout *segRow_, *barRow_, *barLine_;
    QPointer<QWidget> segments_;
    QWidget *panelsHost_, *bar_, *pill_;
    QButtonGroup *group_;
    // Redraws the tabs while a label or badge holds a live value.
    QTimer live_;
    std::map<std::string, QWidget *> panelWidgets_;
    // Per panel: the tab node it was last drawn from and the nodes that drew.
    struct Drawn {
        NodePtr body;
        std::vector<RenderedNode> nodes;
    };
    std::map<std::string, Drawn> drawn_;
    std::map<std::string, QAbstractButton *> buttons_;
    std::string built_, active_, defaultValue_, id_;
    nav::TabsForm form_ = nav::TabsForm::top;
    QRect pillTarget_;
    bool raised_ = false;
};

// A Tab met outside Tabs: its children alone.
using TabFallbackView = ChildrenColumnView;

} // namespace

void registerTabsViews(DispatchTable &table) {
    table.registerFactory("Tabs", factoryOf<TabsView>());
    table.registerFactory("Tab", factoryOf<TabFallbackView>());
}

} // namespace tovra::native
