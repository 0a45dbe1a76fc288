// The C entries of the core handle. Each counts itself through the call gate, catches what
// must not cross into C, and answers a fresh malloc'd copy of its reply.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/dispatcher.h"
#include "core/api/entry_guard.h"
#include "core/api/runtime_adapter.h"
#include "core/base/log.h"
#include "core/storage/session_broadcast.h"

#include <cstdlib>
#include <cstring>

using namespace tovra;
using namespace tovra::api;

namespace {

// The largest request a socket verb takes: a frame's largest payload.
constexpr size_t kMaxRequestBytes = size_t(16) << 20;

Core *asCore(void *handle) { return static_cast<Core *>(handle); }

} // namespace

char *tovra::api::dispatchEntry(void *handle, const char *request, size_t length, RequestOrigin origin) {
    return runGuarded(handle, static_cast<char *>(nullptr), [&](Core &core) -> char * {
        if (request == nullptr)
            length = 0;
        if (length > kMaxRequestBytes)
            return mallocText(errorEnvelope("", "RESOURCE_TOO_LARGE", "ResourceTooLarge"));
        Arena arena;
        MallocText handed;
        auto reply =
            dispatchSocketRequest(core, arena, std::string_view(request ? request : "", length), origin, &handed);
        if (!reply)
            return nullptr;
        if (handed.holds())
            return handed.release();
        return mallocText(std::move(*reply));
    });
}

extern "C" {

void *tovra_open(const char *data_dir) {
    try {
        OpenOptions options;
        options.makeRuntime = makeDefaultRuntime;
        return openCore(data_dir, options);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void tovra_close(void *handle) { closeCore(asCore(handle)); }

void tovra_free_string(char *text) { std::free(text); }

char *tovra_dispatch_inproc(void *handle, const char *request, size_t length) {
    return dispatchEntry(handle, request, length, RequestOrigin::InProcess);
}

char *tovra_bridge_dispatch_session(void *handle, uint64_t window_id, const char *app_id, const char *request_json) {
    if (app_id == nullptr || request_json == nullptr)
        return nullptr;
    return runGuarded(handle, static_cast<char *>(nullptr), [&](Core &core) -> char * {
        uint64_t window = window_id;
        if (window == 0 && core.runtime)
            window = core.runtime->focusedWindow(app_id);
        Arena arena;
        auto reply = dispatchBridgeViaLoop(core, arena, app_id, window, request_json);
        if (!reply)
            return nullptr;
        return mallocText(std::move(*reply));
    });
}

void tovra_set_host_invoke(void *handle, void *ctx, HostInvokeFn callback) {
    runGuarded(handle, 0, [&](Core &core) {
        core.hostHook.set(callback, ctx);
        return 0;
    });
}

void tovra_set_packages_changed(void *handle, void *ctx, PackagesChangedFn callback) {
    runGuarded(handle, 0, [&](Core &core) {
        {
            std::lock_guard g(core.packagesChanged.mu);
            core.packagesChanged.ctx = ctx;
            core.packagesChanged.fn = callback;
        }
        if (core.provider)
            core.provider->setBroadcastHook({&core, [](void *c, std::string_view name) {
                                                 (void)storage::sendSessionSignal(name);
                                                 auto &hook = static_cast<Core *>(c)->packagesChanged;
                                                 std::lock_guard g(hook.mu);
                                                 if (hook.fn != nullptr)
                                                     hook.fn(hook.ctx);
                                             }});
        return 0;
    });
}

void tovra_set_tovra_removed(void *handle, void *ctx, TovraRemovedFn callback) {
    runGuarded(handle, 0, [&](Core &core) {
        std::lock_guard g(core.tovraRemoved.mu);
        core.tovraRemoved.ctx = ctx;
        core.tovraRemoved.fn = callback;
        return 0;
    });
}

void tovra_host_log(const char *scope, int32_t level, const char *message) {
    if (message == nullptr)
        return;
    log::Level l = log::Level::Info;
    switch (level) {
    case 0: l = log::Level::Debug; break;
    case 2: l = log::Level::Warning; break;
    case 3: l = log::Level::Error; break;
    default: break;
    }
    try {
        log::write(l, scope ? scope : "host", message);
    } catch (const std::bad_alloc &) {
    }
}

int64_t tovra_scheduler_next_fire(void *handle) {
    return runGuarded(handle, int64_t(0), [&](Core &core) -> int64_t {
        Arena arena;
        auto reply = dispatchSocketViaLoop(core, arena, R"({"id":"nf","action":"scheduler.next_fire"})");
        if (!reply)
            return 0;
        auto v = json::parse(arena, *reply);
        if (!v || !v->trueAt("ok"))
            return 0;
        const json::Value *data = v->findObject("data");
        const json::Value *next = data ? data->find("next_fire_ms") : nullptr;
        return next && next->isInt() && next->asInt() > 0 ? next->asInt() : 0;
    });
}

void tovra_scheduler_tick(void *handle) {
    runGuarded(handle, 0, [](Core &core) {
        if (core.scheduler)
            core.scheduler->tick();
        return 0;
    });
}

} // extern "C"
