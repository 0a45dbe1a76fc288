// The tap by which an overlay's trigger opens it when the trigger is no Button (a Button runs
// the render context's trigger action itself, after its own handler): a single left click
// released inside the widget, watched from an event filter so that it does not swallow the
// clicks of controls inside the trigger. Main thread.
#pragma once

#include <QObject>

#include <functional>
#include <string_view>

class QWidget;

namespace tovra::native {

class ConditionalTapGesture final : public QObject {
public:
    // Watches w (owned by it); the gesture acts only while enabled.
    ConditionalTapGesture(QWidget *w, std::function<void()> action, bool enabled);
    void setEnabled(bool on) { enabled_ = on; }
    void setAction(std::function<void()> a) { action_ = std::move(a); }
    bool enabled() const { return enabled_; }

    // Whether a trigger of that node type gets the gesture: every type but exactly "Button".
    static bool wantedFor(std::string_view triggerType) { return triggerType != "Button"; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *widget_;
    std::function<void()> action_;
    bool enabled_;
    bool pressedInside_ = false;
};

} // namespace tovra::native
