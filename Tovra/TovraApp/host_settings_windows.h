// The host's own settings window ("settings") and the welcome window ("onboarding") as the
// scene builds them: SettingsView over the user runtime's client and the launcher shortcut's
// stored numbers, and OnboardingView with the program's actions. Main thread, once at start.
#pragma once

#include "Tovra/Launcher/hotkey.h"

#include <functional>
#include <memory>

namespace tovra::host {

class TovraClient;

struct HostSettingsWindows {
    std::function<std::shared_ptr<TovraClient>()> userClient;
    std::function<bool()> runtimeReady;
    PreferenceStore *hotkeys = nullptr;
};
void installHostSettingsWindows(HostSettingsWindows setup);

} // namespace tovra::host
