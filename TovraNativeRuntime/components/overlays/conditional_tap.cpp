#include "TovraNativeRuntime/components/overlays/conditional_tap.h"

#include <QMouseEvent>
#include <QWidget>

namespace tovra::native {

ConditionalTapGesture::ConditionalTapGesture(QWidget *w, std::function<void()> action, bool enabled)
    : QObject(w), widget_(w), action_(std::move(action)), enabled_(enabled) {
    w->installEventFilter(this);
}

bool ConditionalTapGesture::eventFilter(QObject *o, QEvent *e) {
    if (o != widget_ || !enabled_)
        return false;
    // Presses that a child accepted (a button, a field) never reach the trigger's widget, so
    // only a click on the trigger's own area counts.
    if (e->type() == QEvent::MouseButtonPress) {
        auto *m = static_cast<QMouseEvent *>(e);
        pressedInside_ = m->button() == Qt::LeftButton;
    } else if (e->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(e);
        bool tap = pressedInside_ && m->button() == Qt::LeftButton && widget_->rect().contains(m->position().toPoint());
        pressedInside_ = false;
        if (tap && action_)
            action_();
    } else if (e->type() == QEvent::MouseButtonDblClick) {
        // A double click is no second single tap.
        pressedInside_ = false;
    }
    return false;
}

} // namespace tovra::native
