#include "Tovra/TovraApp/automation_provider_qt.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/native_input_qt.h"
#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/TovraApp/platform_shims_qt.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "TovraNativeRuntime/core/hit_frames.h"

#include <memory>

namespace tovra::host {

namespace {

QWidget *windowOf(const std::string &appId) {
    TovraWindowProvider *p = TovraAutomation::provider();
    return p ? p->windowFor(appId) : nullptr;
}

// A tray tovra's popover, shown or not: its controls are pressed as a window's are.
QWidget *popoverOf(const std::string &appId) {
    TovraWindowProvider *p = TovraAutomation::provider();
    return p ? p->menubarContentView(appId, "default") : nullptr;
}

// Where a tap or fill looks: a host window target's window; a tovra's own window (its sheets
// and menus with it) or its tray popover, then its per-tovra settings windows and the open
// file panels.
template <class F>
bool inWindowsOf(const std::string &appId, F &&act) {
    if (isHostWindowTarget(appId))
        return act(hostWindowForTarget(appId));
    if (act(windowOf(appId)) || act(popoverOf(appId)))
        return true;
    if (!testReachEnabled() || TovraWindowScene::current() == nullptr)
        return false;
    for (QWidget *w : TovraWindowScene::current()->tovraSettingsWindows(appId))
        if (act(w))
            return true;
    for (QWidget *w : openPickPanels())
        if (act(w))
            return true;
    return false;
}

class WindowInput : public AutomationProvider {
public:
    bool hasWebView(const std::string &appId, const std::string &scope) override {
        return mainSync([&] { return TovraAutomation::resolveWebView(appId, scope) != nullptr; })
            .value_or(false);
    }
    std::optional<std::string> webAction(const std::string &appId, const std::string &scope,
                                         const std::string &js) override {
        return TovraAutomation::doEvalForHost(appId, scope, js);
    }
    bool nativeTap(const std::string &appId, const std::string &path) override {
        return mainSync([&] {
                   return inWindowsOf(appId, [&](QWidget *w) { return nativeTapIn(w, path); });
               })
            .value_or(false);
    }
    bool nativeFill(const std::string &appId, const std::string &path, const std::string &value) override {
        return mainSync([&] {
                   return inWindowsOf(appId, [&](QWidget *w) { return nativeFillIn(w, path, value); });
               })
            .value_or(false);
    }
    bool nativeScroll(const std::string &appId, const std::string &mode, const std::string &path, double dy) override {
        return mainSync([&] {
                   std::optional<double> mid;
                   if (auto f = native::HitFrameStore::shared().frame(appId, path))
                       mid = f->y + f->h / 2;
                   // A host window's own lists scroll under the test reach alone.
                   QWidget *w = isHostWindowTarget(appId) ? (testReachEnabled() ? hostWindowForTarget(appId) : nullptr)
                                                          : windowOf(appId);
                   return nativeScrollIn(w, mode, dy, mid);
               })
            .value_or(false);
    }
};

} // namespace

void installAutomationProvider() { setAutomationProvider(std::make_shared<WindowInput>()); }

} // namespace tovra::host
