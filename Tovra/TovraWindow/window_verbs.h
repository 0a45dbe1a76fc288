// The host verbs of windows and tray items: "host.menubar.set_title", "host.tray.upsert",
// "host.tray.remove", "host.window.open" (with "__store__", "__settings__" and the wait for
// a first paint; an id not installed answers "NOT_FOUND_TOVRA"), "host.window.close", "host.window.reload" and "host.window.open_remote".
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
    // Whether the runtime of the scope has the tovra installed; on the verb's thread. Unset,
    // every well-formed id counts as installed.
    std::function<bool(const std::string &appId, const std::string &scope)> installed;
};

// A tovra id as packages may carry one: 2 to 50 of a-z, 0-9 and "-", no "-" first, last or
// twice in a row.
bool isTovraId(std::string_view id);

void installWindowVerbs(WindowVerbsPlatform platform);

// The verbs' parameter readers, for tests.
TovraWindowRegistry::TrayUpsert readTrayUpsert(const json::Value &params, bool *ok);
double readyTimeoutSeconds(const json::Value &params);

} // namespace tovra::host
