// Automation input: taps, fills and scrolls of a tovra's window. A web-rendered tovra is driven
// by small scripts evaluated in its page, a natively rendered one by pressing the widget whose
// automation id is the node's path and by its scroll areas. Toolkit-free: the windows' side
// answers through an AutomationProvider, which runs each step on the main thread itself.
#pragma once

#include <functional>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tovra::host {

// A JSON string literal of the text, quotes included (also a valid script string literal).
std::string jsStringLiteral(const std::string &text);
// The scripts; each answers its result text ("TAPPED:<tag>", "FILLED", "SCROLLED", "NOFOUND",
// "NOINPUT"). Every caller's text enters them as a string literal, never raw.
std::string webTapByPathJS(const std::string &path);
std::string webTapByRefJS(const std::string &ref, const std::string &path = {});
std::string webFillJS(const std::string &path, const std::string &value);
std::string webScrollJS(const std::string &mode, const std::string &path, double dy);

// A scroll area's state, for the native scroll: its view height, the content height, whether
// the content grows downwards (flipped) and the current offset.
struct ScrollGeometry {
    double viewHeight = 0;
    double contentHeight = 0;
    bool flipped = true;
    double offset = 0;
};
// The new offset for a mode ("top", "bottom", "by" with dy, "into" with the node's frame mid y
// in the view's coordinates), clamped to the content; none for any other mode or "into"
// without a frame.
std::optional<double> nativeScrollOffset(const ScrollGeometry &g, const std::string &mode, double dy,
                                         std::optional<double> frameMidY);

// The test reach: taps and fills of the host's own controls (its toolbar items, sheets and
// windows) exist only when the host runs with TOVRA_TEST_REACH=1, read once.
bool testReachEnabled();
void setTestReachForTesting(std::optional<bool> on); // none: back to the environment
// "__settings__", "__store__", "__onboarding__" and "__launcher__" (the search panel while it
// shows): the host's own windows, renderer "host".
bool isHostWindowTarget(const std::string &appId);
// "__sheet__:" and a tovra id: the settings sheet open over that tovra's window.
inline constexpr std::string_view kSheetTargetPrefix = "__sheet__:";

// The windows' side, reached on the verb's thread; each call runs its work on the main thread
// and waits for it.
class AutomationProvider {
public:
    virtual ~AutomationProvider() = default;
    // Whether the tovra is drawn in a web view (else natively).
    virtual bool hasWebView(const std::string &appId, const std::string &scope) = 0;
    // The web action sequence: show a menubar tovra's popover when hidden, wait for the
    // renderer (0.12 s quiet, 8 s), evaluate, hide the popover again. None when the script
    // threw, gave nothing or took too long.
    virtual std::optional<std::string> webAction(const std::string &appId, const std::string &scope,
                                                 const std::string &js) = 0;
    // Presses the widget named by the path in the tovra's own window (or its popover).
    // For a host window target the window is that host window.
    virtual bool nativeTap(const std::string &appId, const std::string &path) = 0;
    // Sets the named control's text (then Return) or picks a combo box's item.
    virtual bool nativeFill(const std::string &, const std::string &, const std::string &) { return false; }
    virtual bool nativeScroll(const std::string &appId, const std::string &mode, const std::string &path,
                              double dy) = 0;
};
// The program's provider; none answers as a tovra without any window.
void setAutomationProvider(std::shared_ptr<AutomationProvider> provider);
std::shared_ptr<AutomationProvider> automationProvider();

using Outcome = std::pair<bool, std::string>; // (done, "web", "native" or "host")
// A web tap retries up to three times, 0.05 s apart, while the element is not there yet.
Outcome doTapForHost(const std::string &appId, const std::string &scope, const std::string &path,
                     const std::string &ref, const std::function<void(double)> &sleep = {});
Outcome doFillForHost(const std::string &appId, const std::string &scope, const std::string &path,
                      const std::string &value);
Outcome doScrollForHost(const std::string &appId, const std::string &scope, const std::string &mode,
                        const std::string &path, double dy);

} // namespace tovra::host
