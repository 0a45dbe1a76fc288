// Menu, MenuItem, Popover and Tooltip. A menu is a QMenu of its items' actions, dropped down
// from its trigger (an ellipsis button without one) or, with on "context", offered as the
// trigger's context menu. An item's action sends its handler; a disabled one never fires. A
// popover opens from its trigger into a card anchored to it with the arrow on the placement's
// edge; a tooltip puts its text on its children.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/overlays/conditional_tap.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/widgets/sheets.h"
#include "TovraNativeRuntime/widgets/symbol_icon.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace tovra::native {

namespace {

QIcon symbolIcon(std::string_view name, const QColor &tint) { return QIcon(symbolPixmap(sfSymbol(name), 16, tint)); }

// A hidden place holder whose action the enclosing menu lists.
class MenuItemView final : public ComponentView {
public:
    explicit MenuItemView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        widget()->setFixedSize(0, 0);
        action_ = new QAction(widget());
        action_->setProperty("tovraMenuAction", true);
        QObject::connect(action_, &QAction::triggered, widget(), [this] {
            if (action_->isEnabled())
                dispatchHandler(context(), onClick_);
        });
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto p = props::MenuItemProps::decode(props);
        action_->setSeparator(p.separator);
        action_->setText(QString::fromStdString(p.label.value_or("")));
        QColor tint = themeColor(p.danger ? "danger" : "fg");
        action_->setIcon(p.icon && !p.icon->empty() ? symbolIcon(*p.icon, tint) : QIcon());
        action_->setEnabled(!p.disabled);
        action_->setProperty("tovraDanger", p.danger);
    }
    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        // The action stands for the item in its menu: automation finds it by the item's name.
        if (action_->objectName() != widget()->objectName())
            action_->setObjectName(widget()->objectName());
        const Value *h = rawProp(node, "onClick");
        onClick_ = h ? std::optional<Value>(*h) : std::nullopt;
    }

private:
    QAction *action_;
    std::optional<Value> onClick_;
};

class MenuView final : public ComponentView {
public:
    explicit MenuView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QHBoxLayout(widget());
        box_->setContentsMargins(0, 0, 0, 0);
        menu_ = new QMenu(widget());
        menu_->setObjectName("tovraMenu");
        ellipsis_ = new QToolButton(widget());
        ellipsis_->setIcon(symbolIcon("dots-three", themeColor("fg")));
        ellipsis_->setAutoRaise(true);
        markIcon(ellipsis_, sfSymbol("dots-three"));
        box_->addWidget(ellipsis_);
        QObject::connect(ellipsis_, &QToolButton::clicked, widget(), [this] { drop(ellipsis_); });
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto p = props::MenuProps::decode(props);
        context_ = p.on && *p.on == "context";
        widget()->setProperty("tovraContextMenu", context_);
    }
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        ChildList &items = childList("items");
        r.renderChildren(items, node.children, context(), widget());
        menu_->clear();
        for (QWidget *w : Reconciler::widgetsOf(items)) {
            w->hide();
            for (QAction *a : w->findChildren<QAction *>(Qt::FindDirectChildrenOnly))
                if (a->property("tovraMenuAction").toBool()) {
                    menu_->addAction(a);
                    // An item is drawn while its menu shows, where the menu draws it.
                    w->setProperty("tovraShownIn", QVariant::fromValue<QObject *>(menu_));
                    w->setProperty("tovraAction", QVariant::fromValue<QObject *>(a));
                }
        }
        // A Button trigger drops the menu down from its own click, as it runs its handler.
        RenderContext t = context();
        t.triggerAction = [this] {
            if (!context_ && trigger_)
                drop(trigger_);
        };
        ChildList &trig = childList("trigger");
        trig.resize(1);
        if (r.renderOne(trig[0], node.trigger, "trigger", t, widget())) {
            trigger_ = trig[0] && trig[0]->view ? trig[0]->view->widget() : nullptr;
            if (trigger_) {
                box_->insertWidget(0, trigger_);
                tap_ = new ConditionalTapGesture(trigger_, [this] { drop(trigger_); }, !context_);
                trigger_->setContextMenuPolicy(Qt::CustomContextMenu);
                QObject::connect(trigger_, &QWidget::customContextMenuRequested, widget(), [this](const QPoint &pos) {
                    if (context_)
                        menu_->popup(trigger_->mapToGlobal(pos));
                });
            }
        }
        if (tap_)
            tap_->setEnabled(!context_ && node.trigger && ConditionalTapGesture::wantedFor(node.trigger->type));
        ellipsis_->setVisible(!trigger_ && !context_);
        if (!trigger_ && context_)
            widget()->setFixedSize(1, 1);
    }

private:
    void drop(QWidget *from) {
        if (!menu_->isVisible())
            menu_->popup(from->mapToGlobal(QPoint(0, from->height())));
    }

    QHBoxLayout *box_;
    QMenu *menu_;
    QToolButton *ellipsis_;
    QWidget *trigger_ = nullptr;
    ConditionalTapGesture *tap_ = nullptr;
    bool context_ = false;
};

PopoverOverlay::Arrow arrowOf(const std::optional<std::string> &placement) {
    std::string p = placement.value_or("");
    return p == "top"     ? PopoverOverlay::Arrow::top
           : p == "left"  ? PopoverOverlay::Arrow::leading
           : p == "right" ? PopoverOverlay::Arrow::trailing
                          : PopoverOverlay::Arrow::bottom;
}

class PopoverView final : public ComponentView {
public:
    explicit PopoverView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QHBoxLayout(widget());
        box_->setContentsMargins(0, 0, 0, 0);
        info_ = new QToolButton(widget());
        info_->setIcon(symbolIcon("info", themeColor("fg")));
        info_->setAutoRaise(true);
        markIcon(info_, sfSymbol("info"));
        box_->addWidget(info_);
        QObject::connect(info_, &QToolButton::clicked, widget(), [this] { open(); });
        widget()->setProperty("presented", false);
    }
    ~PopoverView() override {
        childList("content").clear();
        delete popover_.data();
    }
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        arrow_ = arrowOf(props::PopoverProps::decode(props).placement);
    }
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        RenderContext t = context();
        t.triggerAction = [this] { open(); };
        ChildList &trig = childList("trigger");
        trig.resize(1);
        if (r.renderOne(trig[0], node.trigger, "trigger", t, widget())) {
            trigger_ = trig[0] && trig[0]->view ? trig[0]->view->widget() : nullptr;
            if (trigger_) {
                box_->insertWidget(0, trigger_);
                tap_ = new ConditionalTapGesture(trigger_, [this] { open(); }, true);
            }
        }
        if (tap_)
            tap_->setEnabled(node.trigger && ConditionalTapGesture::wantedFor(node.trigger->type));
        info_->setVisible(!trigger_);
        overlay();
        ChildList &list = childList("content");
        if (r.renderChildren(list, node.children, context(), popover_->content()))
            fillBox(static_cast<QBoxLayout *>(popover_->content()->layout()), Reconciler::widgetsOf(list));
        if (!popover_->presented())
            widget()->setProperty("presented", false);
    }

private:
    PopoverOverlay *overlay() {
        if (!popover_) {
            popover_ = new PopoverOverlay(overlayLayer(widget()));
            markPart(popover_, "popover", widget());
        }
        return popover_;
    }
    void open() {
        if (overlay()->presented())
            return;
        widget()->setProperty("presented", true);
        overlay()->present(trigger_ ? trigger_ : info_, arrow_);
    }

    QHBoxLayout *box_;
    QToolButton *info_;
    QWidget *trigger_ = nullptr;
    ConditionalTapGesture *tap_ = nullptr;
    QPointer<PopoverOverlay> popover_;
    PopoverOverlay::Arrow arrow_ = PopoverOverlay::Arrow::bottom;
};

class TooltipView final : public ChildrenColumnView {
public:
    using ChildrenColumnView::ChildrenColumnView;
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        setPlainToolTip(widget(), props::TooltipProps::decode(props).content);
    }
};

} // namespace

void registerMenuViews(DispatchTable &table) {
    table.registerFactory("Menu", factoryOf<MenuView>());
    table.registerFactory("MenuItem", factoryOf<MenuItemView>());
    table.registerFactory("Popover", factoryOf<PopoverView>());
    table.registerFactory("Tooltip", factoryOf<TooltipView>());
}

} // namespace tovra::native
