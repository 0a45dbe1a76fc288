// Controls found by object name inside one window, for automation: a natively drawn tovra's
// nodes (object name = the node's path) and, under the test reach, the host's own controls
// (toolbar items, sheets, the host's windows). A window's dialogs and menus are its children,
// so they are searched with it. Views take part only by naming their controls; a control that
// only a person may press (the install confirmation) is marked out of reach. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <string>

class QWidget;

namespace tovra::host {

inline constexpr const char *kReachProperty = "tovraReach";
// On a widget that only frames its control: the control (a QObject pointer) a press presses.
inline constexpr const char *kPressProperty = "tovraPressWidget";

// The subtree is the host's own: reached only when the caller allows host controls.
inline void markHostControls(QObject *o) { o->setProperty(kReachProperty, QStringLiteral("host")); }
// The subtree is never reached, whatever the caller allows.
inline void markOutOfReach(QObject *o) { o->setProperty(kReachProperty, QStringLiteral("never")); }

// A control with a fill of its own (a colour button takes "#rrggbb"); found by dynamic_cast.
class ReachFillable {
public:
    virtual ~ReachFillable() = default;
    virtual bool reachFill(const QString &value) = 0;
};

// The first widget or action below the window (depth first, at most 80 deep) with that object
// name that a person could use now: shown (relative to the window) and enabled; actions
// visible and enabled. Subtrees marked out of reach are skipped, host ones unless allowed.
QObject *findReachable(QWidget *window, const std::string &name, bool hostControls);
// Presses it: a button is clicked (a check box toggles), an action triggered (its open menu
// closing), a frame's control (kPressProperty) in its place, anything else gets a press and
// release at its centre. False when there is none, or the frame's control is disabled or hidden.
bool reachTap(QWidget *window, const std::string &name, bool hostControls);
// Fills it: a line edit gets the text then Return, a plain text edit the text then
// Ctrl+Return, a combo box the item whose data or text is the value, a slider or spin box the
// number, a ReachFillable its own fill. False when there is none or it takes no such value.
bool reachFill(QWidget *window, const std::string &name, const std::string &value, bool hostControls);

} // namespace tovra::host
