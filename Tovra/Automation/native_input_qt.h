// Taps and scrolls of a natively rendered tovra, on the main thread, inside the one window
// (or popover) given: the widgets carry their node's automation id as object name.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tovra::host {

// The first widget of the window, depth first (at most 80 deep), whose object name is the id.
QWidget *findAutomationWidget(QWidget *window, const std::string &id);
// Presses (or fills) the control of that object name that a person could use now (see
// object_reach_qt.h); the host's own controls only under the test reach. False when the
// window holds no such control.
bool nativeTapIn(QWidget *window, const std::string &path);
bool nativeFillIn(QWidget *window, const std::string &path, const std::string &value);
// Scrolls the window's tallest scroll area that has somewhere to go (else its first one) by
// the mode's rules; frameMidY is the node's frame for "into". False without a scroll area, for
// an unknown mode, or "into" without a frame.
bool nativeScrollIn(QWidget *window, const std::string &mode, double dy, std::optional<double> frameMidY);

} // namespace tovra::host
