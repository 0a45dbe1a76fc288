// The host verbs of windows and tray items: "host.menubar.set_title", "host.tray.upsert",
// "host.tray.remove", "host.window.open" (with "__store__", "__settings__" and the wait for
// a first paint), "host.window.close", "host.window.reload" and "host.window.open_remote".
// They run on the invoking core thread, queue their work on the main queue and answer at
// once; only the readiness wait blocks, and it blocks the core thread, never the main one.
#pragma once

#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/TovraWindow/window_registry.h"

#include <functional>

namespace tovra::host {

struct WindowVerbsPlatform {
    TovraWindowRegistry *registry = nullptr; // touched on the main queue only
    RendererLifecycle *lifecycle = nullptr;
    std::function<void()> openStore, openSettings;                            // on the main queue
    std::function<void(const std::string &appId, const std::string &scope)> reload; // on the main queue
    // Closes a host window ("__store__", "__settings__", "__onboarding__") when it is open.
    std::function<void(const std::string &target)> closeHostWindow; // on the main queue
};

void installWindowVerbs(WindowVerbsPlatform platform);

// The verbs' parameter readers, for tests.
TovraWindowRegistry::TrayUpsert readTrayUpsert(const json::Value &params, bool *ok);
double readyTimeoutSeconds(const json::Value &params);

} // namespace tovra::host
