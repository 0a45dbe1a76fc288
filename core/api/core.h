// The core handle: what tovra_open returns and tovra_close frees. It owns the modules of one
// data directory and wires them together; the C entries in this folder reach them through it.
//
// Members set during open are read-only afterwards. The host hook, the gate and the loop
// guard themselves; the runtime and the provider guard their own state.
#pragma once

#include <chrono>
#include <optional>

#include "core/api/call_gate.h"
#include "core/api/host_invoke.h"
#include "core/api/loop.h"
#include "core/api/notify_store.h"
#include "core/base/io.h"
#include "core/scripts/scheduler.h"
#include "core/scripts/spare_contexts.h"
#include "core/storage/provider.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace tovra::serve {
class ServeInstance;
}

namespace tovra::plugins {
class Resolver;
namespace builtin {
struct States;
}
} // namespace tovra::plugins

namespace tovra::api {

// What the loop and the dispatcher need of the runtime. The runtime's adapter implements it;
// tests of this folder use fakes.
class RuntimePort {
public:
    virtual ~RuntimePort() = default;
    // Runs one bridge action and answers its reply envelope (with the request's id).
    virtual Result<std::string> handleBridgeRequest(Arena &arena, uint64_t windowId, std::string_view appId,
                                                    std::string_view request) = 0;
    // A window with a live sink first, then the highest id; 0 when the tovra has none.
    virtual uint64_t focusedWindow(std::string_view appId) = 0;
    // Whether the name is one of the bridge actions or a registered plugin's action.
    virtual bool knowsAction(std::string_view action) = 0;
    // Whether the name is a registered plugin's action (its call may wait on the plugin).
    virtual bool isPluginAction(std::string_view action) { return false; }
    virtual bool waitsForUserAction(std::string_view action) { return false; }
    // Whether a watcher wants the development request log.
    virtual bool devRequestLog() const { return false; }
    // Whether the tovra is launched (its actions start nothing).
    virtual bool isLaunched(std::string_view appId) const { return false; }
    // A queued plugin event, run on the loop worker.
    virtual void onPluginEvent(const PluginEvent &event) {}
};

struct Core {
    // Script calls take contexts made ahead while the core is open; the makers end with it.
    scripts::SpareContextsOpen spareContexts;
    std::string dataDir; // absolute
    EnvMap env;
    Io io;
    HostHook hostHook;
    // tovra_set_packages_changed's callback; called with the mutex held, so removing it waits
    // for a call in progress.
    struct {
        std::mutex mu;
        void *ctx = nullptr;
        void (*fn)(void *) = nullptr;
    } packagesChanged;
    // tovra_set_tovra_removed's callback, kept the same way.
    struct {
        std::mutex mu;
        void *ctx = nullptr;
        void (*fn)(void *, const char *) = nullptr;
    } tovraRemoved;
    CallGate gate;
    std::unique_ptr<NotifyStore> notifyStore; // only with TOVRA_TEST_NOTIFY
    std::unique_ptr<storage::Provider> provider;
    std::unique_ptr<RuntimePort> runtime;
    std::unique_ptr<Loop> loop;
    // The plugin host: the registry with the built-ins, disk plugins and their backends.
    std::shared_ptr<plugins::Resolver> plugins;
    // Null without a concrete runtime. Closed before the calls in flight are awaited.
    std::unique_ptr<scheduler::Scheduler> scheduler;
    // The built-ins' states, also kept by the plugin host; their services start once the loop
    // can take events and stop before it closes.
    std::shared_ptr<plugins::builtin::States> builtins;
    bool logAttached = false;

    // Held shared while an event hook runs, exclusively while close clears them, so a plugin
    // reader thread that outlives the core drops its events instead of touching freed state.
    std::shared_mutex hookLock;
    bool hooksLive = true;

    // Optional steps of other modules run at close, before the loop is closed (servers,
    // watchers); each is set by the module that started the thing it stops.
    std::vector<std::function<void(Core &)>> beforeClose;

    // The socket server from tovra_serve_start on (serve_entries.cpp). Kept until the handle
    // is freed: after close stops it, host calls may still reach it and answer null.
    std::mutex serverMu;
    std::shared_ptr<serve::ServeInstance> server;
};

// The bridge path: queue the request on the loop and wait for its reply, or run it here when
// this thread is the worker, or the worker is absent, not started or closed. With a deadline
// (a script's), the wait ends there with ScriptTimeout.
Result<std::string> dispatchBridgeViaLoop(Core &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                          std::string_view request,
                                          std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
// A socket verb run by the worker as an envelope request.
Result<std::string> dispatchSocketViaLoop(Core &core, Arena &arena, std::string_view request);
// Queues a plugin event without waiting; drops it with a warning when the ring is full or closed.
void loopAsyncEnqueue(Core &core, std::string_view name, std::string_view payload, std::string_view source,
                      std::string_view version);

} // namespace tovra::api
