// The window and state entries: attach and detach, routed state writes, namespace
// bootstraps and snapshots. They run on the caller's thread (the main thread for
// in-process windows) and touch the runtime under its own locks, not through the loop.
#include "core/tovra.h"

#include "core/api/entry_guard.h"
#include "core/base/envelope.h"
#include "core/api/runtime_adapter.h"
#include "core/base/log.h"

using namespace tovra;
using namespace tovra::api;

namespace {

// Re-arms the window's jobs and asks the host to re-arm its timer; replies are ignored.
void armWindowJobs(Core &core, std::string_view appId) {
    std::string request = R"({"id":"arm","action":"scheduler.arm_window","params":{"app_id":)";
    json::appendQuoted(request, appId);
    request += "}}";
    Arena arena;
    (void)dispatchSocketViaLoop(core, arena, request);
    if (core.hostHook.present())
        (void)callHostInvoke(core.hostHook, HostVerb::SchedulerRearm, json::Value::object());
}

} // namespace

extern "C" {

uint64_t tovra_window_attach(void *handle, const char *app_id, WindowSinkFn sink, void *sink_ctx, const char *role) {
    if (app_id == nullptr)
        return 0;
    return runGuarded(handle, uint64_t(0), [&](Core &core) -> uint64_t {
        runtime::Runtime *rt = runtimeOf(core);
        if (rt == nullptr)
            return 0;
        auto id = rt->attachWindow(app_id, role ? role : "main", sink, sink_ctx);
        if (!id) {
            log::warning("runtime", "window_attach " + std::string(app_id) + ": " + std::string(errorName(id.error())));
            return 0;
        }
        armWindowJobs(core, app_id);
        return *id;
    });
}

void tovra_window_detach(void *handle, uint64_t window_id) {
    if (window_id == 0)
        return;
    runGuarded(handle, 0, [&](Core &core) {
        if (runtime::Runtime *rt = runtimeOf(core))
            rt->detachWindow(window_id);
        return 0;
    });
}

bool tovra_state_mutate(void *handle, uint64_t window_id, const char *path, const char *value_json, bool emit) {
    if (path == nullptr || value_json == nullptr || window_id == 0)
        return false;
    return runGuarded(handle, false, [&](Core &core) {
        runtime::Runtime *rt = runtimeOf(core);
        Arena arena;
        auto value = json::parse(arena, value_json);
        return rt != nullptr && value && rt->mutateState(window_id, path, *value, emit).has_value();
    });
}

bool tovra_state_bootstrap_namespace(void *handle, uint64_t window_id, const char *ns, const char *value_json) {
    if (ns == nullptr || value_json == nullptr || window_id == 0)
        return false;
    return runGuarded(handle, false, [&](Core &core) {
        runtime::Runtime *rt = runtimeOf(core);
        Arena arena;
        auto value = json::parse(arena, value_json);
        return rt != nullptr && value && rt->bootstrapNamespace(window_id, ns, *value);
    });
}

char *tovra_state_snapshot(void *handle, uint64_t window_id) {
    if (window_id == 0)
        return nullptr;
    return runGuarded(handle, static_cast<char *>(nullptr), [&](Core &core) -> char * {
        runtime::Runtime *rt = runtimeOf(core);
        auto snap = rt ? rt->snapshotWindow(window_id, false) : std::nullopt;
        return snap ? mallocText(*snap) : nullptr;
    });
}

} // extern "C"
