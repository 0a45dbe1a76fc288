// Modal and Drawer: a trigger drawn in place that opens a sheet over the window. A modal's
// open flag is its own (the "presented" property of its widget); a drawer's is the boolean at
// /state/_ui/drawers/<id>. The trigger opens through the render context's trigger action (a
// Button in it runs it after its own handler) and through a tap on the trigger's own area.
// A close the program makes (the state written false) sends nothing; only the user's close
// writes false or runs a handler.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/overlays/conditional_tap.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace tovra::native {

namespace {

std::optional<Value> rawHandler(const Node &node, std::string_view key) {
    const Value *h = rawProp(node, key);
    return h ? std::optional<Value>(*h) : std::nullopt;
}

// What Modal and Drawer share: the trigger in place, the sheet and its column of content.
class SheetBase : public ComponentView, public QObject {
public:
    explicit SheetBase(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QVBoxLayout(widget());
        box_->setContentsMargins(0, 0, 0, 0);
    }
    ~SheetBase() override {
        childList("content").clear();
        delete sheet_.data();
    }

protected:
    // Draws the trigger with the open action as its trigger action; tap: whether its own area
    // opens it too.
    void renderTrigger(Reconciler &r, const Node &node, bool tap) {
        RenderContext t = context();
        t.triggerAction = [this] { open(); };
        ChildList &list = childList("trigger");
        list.resize(1);
        bool changed = r.renderOne(list[0], node.trigger, "trigger", t, widget());
        QWidget *w = list[0] && list[0]->view ? list[0]->view->widget() : nullptr;
        if (changed) {
            trigger_ = w;
            tap_ = w ? new ConditionalTapGesture(w, [this] { open(); }, tap) : nullptr;
            if (w && !floating_)
                box_->addWidget(w);
        }
        if (tap_)
            tap_->setEnabled(tap);
    }

    SheetOverlay *sheet() {
        if (!sheet_) {
            sheet_ = new SheetOverlay(overlayLayer(widget()));
            markPart(sheet_, "sheet", widget());
            sheet_->onUserDismiss = [this] { userClosed(); };
            column_ = new QWidget(sheet_->content());
            col_ = new QVBoxLayout(column_);
            col_->setContentsMargins(20, 8, 20, 20);
            col_->setSpacing(12);
            sheet_->content()->layout()->addWidget(column_);
        }
        return sheet_;
    }

    // The sheet's column: the leading widgets, the node's children, then the trailing ones.
    void renderContent(Reconciler &r, const Node &node, std::vector<QWidget *> leading,
                       std::vector<QWidget *> trailing) {
        sheet();
        ChildList &list = childList("content");
        r.renderChildren(list, node.children, context(), column_);
        std::vector<QWidget *> all = std::move(leading);
        for (QWidget *w : Reconciler::widgetsOf(list))
            all.push_back(w);
        all.insert(all.end(), trailing.begin(), trailing.end());
        if (all != laidOut_) {
            fillBox(col_, all);
            col_->addStretch(1);
            laidOut_ = all;
        }
    }

    virtual void open() = 0;
    virtual void userClosed() = 0;

    QVBoxLayout *box_;
    QPointer<SheetOverlay> sheet_;
    QWidget *column_ = nullptr, *trigger_ = nullptr;
    QVBoxLayout *col_ = nullptr;
    ConditionalTapGesture *tap_ = nullptr;
    std::vector<QWidget *> laidOut_;
    bool floating_ = false;
};

QLabel *titleLabel(QWidget *parent) {
    QLabel *l = makePlainLabel(parent);
    QFont f = textFont(TextStyle::title3, l->font());
    f.setBold(true);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

QLabel *descriptionLabel(QWidget *parent) {
    QLabel *l = makePlainLabel(parent);
    l->setFont(textFont(TextStyle::subheadline, l->font()));
    markForeground(l, themeColor("fg-muted"));
    l->setWordWrap(true);
    return l;
}

class ModalView final : public SheetBase {
public:
    explicit ModalView(QWidget *parent) : SheetBase(parent) {
        widget()->setProperty("presented", false);
        sheet();
        title_ = titleLabel(column_);
        desc_ = descriptionLabel(column_);
        footer_ = new QWidget(column_);
        auto *row = new QHBoxLayout(footer_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        cancel_ = new QPushButton(footer_);
        confirm_ = new QPushButton(footer_);
        markPart(cancel_, "cancel");
        markPart(confirm_, "confirm");
        row->addWidget(cancel_);
        row->addWidget(confirm_);
        column_->setMinimumSize(320, 160);
        QObject::connect(cancel_, &QPushButton::clicked, widget(), [this] { finish(onCancel_); });
        QObject::connect(confirm_, &QPushButton::clicked, widget(), [this] { finish(onConfirm_); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto p = props::ModalProps::decode(props);
        setPlainText(title_, p.title);
        std::string d = p.description.value_or("");
        setPlainText(desc_, d);
        desc_->setVisible(!d.empty());
        footer_->setVisible(p.confirm);
        cancel_->setText(QString::fromStdString(p.cancelLabel));
        confirm_->setText(QString::fromStdString(p.confirmLabel));
        QColor tint = toQColor(confirmTint(p.color));
        confirm_->setStyleSheet(QString("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }")
                                    .arg(tint.name()));
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        onCancel_ = rawHandler(node, "onCancel");
        onConfirm_ = rawHandler(node, "onConfirm");
        // A Button trigger opens through the trigger action after its own handler; a tap on it
        // as well would move the focus to the sheet before the button's release and so lose
        // its click.
        renderTrigger(r, node, node.trigger && ConditionalTapGesture::wantedFor(node.trigger->type));
        std::vector<QWidget *> lead{title_};
        if (desc_->isVisibleTo(column_) || !desc_->text().isEmpty())
            lead.push_back(desc_);
        renderContent(r, node, lead, {footer_});
    }

private:
    void open() override {
        // Idempotent: the trigger's tap and a Button inside it may both run it.
        if (sheet()->presented())
            return;
        widget()->setProperty("presented", true);
        sheet()->present(SheetOverlay::medium | SheetOverlay::large, true);
    }
    void userClosed() override { widget()->setProperty("presented", false); }
    // Closes first, then sends the handler with the state of the moment.
    void finish(const std::optional<Value> &handler) {
        sheet()->close();
        widget()->setProperty("presented", false);
        dispatchHandler(context(), handler);
    }

    QLabel *title_, *desc_;
    QWidget *footer_;
    QPushButton *cancel_, *confirm_;
    std::optional<Value> onCancel_, onConfirm_;
};

class DrawerView final : public SheetBase {
public:
    explicit DrawerView(QWidget *parent) : SheetBase(parent) {
        sheet();
        header_ = new QWidget(column_);
        auto *row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = titleLabel(header_);
        desc_ = descriptionLabel(header_);
        texts->addWidget(title_);
        texts->addWidget(desc_);
        row->addLayout(texts, 1);
        close_ = new QPushButton(header_);
        close_->setFlat(true);
        auto *x = new IconLabel(close_);
        x->setIcon(sfSymbol("x-circle"), 20, themeColor("fg-muted"));
        close_->setFixedSize(24, 24);
        markPart(close_, "close");
        row->addWidget(close_, 0, Qt::AlignTop);
        QObject::connect(close_, &QPushButton::clicked, widget(), [this] { write(false); });
        widget()->installEventFilter(this);
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        auto p = props::DrawerProps::decode(props);
        id_ = p.id;
        dismissable_ = p.dismissable;
        std::string t = p.title.value_or(""), d = p.description.value_or("");
        setPlainText(title_, t);
        setPlainText(desc_, d);
        title_->setVisible(!t.empty());
        desc_->setVisible(!d.empty());
        hasHeader_ = !t.empty() || !d.empty();
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        style_ = node.trigger ? nodeClassStyle(*node.trigger) : TovraStyle{};
        bool floating = style_.position && (*style_.position == "fixed" || *style_.position == "absolute");
        if (floating != floating_) {
            floating_ = floating;
            widget()->setSizePolicy(floating ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                                    floating ? QSizePolicy::Expanding : QSizePolicy::Preferred);
            if (trigger_)
                floating ? box_->removeWidget(trigger_) : box_->addWidget(trigger_);
        }
        renderTrigger(r, node, node.trigger && ConditionalTapGesture::wantedFor(node.trigger->type));
        placeTrigger();
        std::vector<QWidget *> lead;
        header_->setVisible(hasHeader_);
        if (hasHeader_)
            lead.push_back(header_);
        renderContent(r, node, lead, {});

        bool open = isOpen();
        widget()->setProperty("tovraOpen", open);
        if (open && !sheet()->presented())
            sheet()->present(SheetOverlay::medium | SheetOverlay::large, dismissable_);
        else if (!open && sheet()->presented())
            sheet()->close();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == widget() && e->type() == QEvent::Resize)
            placeTrigger();
        return false;
    }

private:
    bool isOpen() const {
        const Value *ns = context().state ? context().state->find("state") : nullptr;
        const Value *v = ns ? ns->find("_ui") : nullptr;
        v = v ? v->find("drawers") : nullptr;
        v = v ? v->find(id_) : nullptr;
        return v && v->isBool() && v->asBool();
    }
    void write(bool open) {
        if (context().scope)
            context().scope->set("/state/_ui/drawers/" + id_, Value(open));
    }
    void open() override { write(true); }
    void userClosed() override { write(false); }

    // A fixed or absolute trigger floats in the corner its insets name.
    void placeTrigger() {
        if (!floating_ || !trigger_)
            return;
        auto px = [](const std::optional<uint32_t> &u) { return u ? int(std::min<uint32_t>(*u, 10000) * 4) : 0; };
        QSize s = trigger_->sizeHint().expandedTo(trigger_->minimumSize()).boundedTo(widget()->size());
        bool leading = !style_.insetRight && style_.insetLeft;
        bool top = style_.insetTop && !style_.insetBottom;
        int x = leading ? px(style_.insetLeft) : widget()->width() - s.width() - px(style_.insetRight);
        int y = top ? px(style_.insetTop) : widget()->height() - s.height() - px(style_.insetBottom);
        trigger_->setGeometry(x, y, s.width(), s.height());
        trigger_->raise();
    }

    QWidget *header_;
    QLabel *title_, *desc_;
    QPushButton *close_;
    TovraStyle style_;
    std::string id_;
    bool dismissable_ = true, hasHeader_ = false;
};

} // namespace

void registerSheetViews(DispatchTable &table) {
    table.registerFactory("Modal", factoryOf<ModalView>());
    table.registerFactory("Drawer", factoryOf<DrawerView>());
}

} // namespace tovra::native
