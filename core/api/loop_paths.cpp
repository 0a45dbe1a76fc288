#include "core/api/core.h"
#include "core/api/dispatcher.h"
#include "core/base/envelope.h"
#include "core/base/log.h"

namespace tovra::api {

namespace {

std::string_view actionOf(Arena &arena, std::string_view request) {
    auto v = json::parse(arena, request);
    return v && v->isObject() ? v->stringOr("action", "") : std::string_view();
}

// A record read of a launched tovra changes nothing, starts nothing and reads apart from the
// writes, so it runs on the caller's thread: a window's refetch or an agent's query neither
// waits in the worker's queue behind other requests nor holds up the writes queued there.
bool runsBesideTheLoop(Core &core, Arena &arena, std::string_view appId, std::string_view request) {
    if (!core.runtime || !core.runtime->isLaunched(appId))
        return false;
    std::string_view action = actionOf(arena, request);
    return action == "data.list" || action == "data.get";
}

} // namespace

Result<std::string> dispatchBridgeViaLoop(Core &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                          std::string_view request,
                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
    bool devLog = core.runtime && core.runtime->devRequestLog();
    std::string_view action;
    if (devLog) {
        action = actionOf(arena, request);
        log::devAppend("-> bridge " + std::string(appId) + " " + std::string(action));
    }
    Result<std::string> reply = fail(Error::Internal);
    if (core.loop && !runsBesideTheLoop(core, arena, appId, request))
        reply = core.loop->runBridge(arena, windowId, appId, request, deadline);
    else if (core.runtime)
        reply = core.runtime->handleBridgeRequest(arena, windowId, appId, request);
    if (devLog) {
        std::string outcome;
        if (!reply)
            outcome = errorName(reply.error());
        else if (replySucceeded(*reply))
            outcome = "ok";
        else
            outcome = std::string(replyError(arena, *reply).code);
        log::devAppend("<- bridge " + std::string(appId) + " " + std::string(action) + " " + outcome);
    }
    return reply;
}

Result<std::string> dispatchSocketViaLoop(Core &core, Arena &arena, std::string_view request) {
    if (core.loop)
        return core.loop->runEnvelope(arena, request);
    return dispatchSocketRequest(core, arena, request);
}

void loopAsyncEnqueue(Core &core, std::string_view name, std::string_view payload, std::string_view source,
                      std::string_view version) {
    std::shared_lock hooks(core.hookLock);
    if (!core.hooksLive || !core.loop)
        return;
    PluginEvent e{std::string(name), std::string(payload), std::string(source), std::string(version)};
    if (!core.loop->tryEnqueue(std::move(e))) {
        static log::DropReport &drops = *new log::DropReport; // used by threads that may outlive statics
        drops.drop("runtime", "plugin event dropped (loop full or closed): " + std::string(name));
    }
}

} // namespace tovra::api
