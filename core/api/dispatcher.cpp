#include "core/api/dispatcher.h"

#include "core/base/log.h"

#include <algorithm>
#include <chrono>

namespace tovra::api {

namespace {

const VerbRow *findVerb(std::string_view action) {
    auto table = verbTable();
    auto it = std::lower_bound(table.begin(), table.end(), action,
                               [](const VerbRow &row, std::string_view name) { return row.name < name; });
    return it != table.end() && it->name == action ? &*it : nullptr;
}

// Request texts can carry secrets; these are logged without their params.
bool paramsAreSecret(std::string_view action) {
    return action == "secrets.set" || action == "settings.set" || action == "tovra.install";
}

Result<std::string> routeBridge(VerbCall &call, std::string_view action) {
    const json::Value *appId = call.params.findString("app_id");
    if (appId == nullptr)
        return errorEnvelope(call.id, "VALIDATION_MANIFEST", "missing params.app_id");
    uint64_t window = 0;
    if (const json::Value *w = call.params.find("window_id"); w && w->isInt() && w->asInt() >= 1)
        window = uint64_t(w->asInt());
    return dispatchBridgeViaLoop(call.core, call.arena, appId->asString(), window, call.request);
}

Result<std::string> route(VerbCall &call, std::string_view action) {
    // "plugins.list" is also a bridge action: asked for a tovra it answers as that tovra's action.
    bool forTovra = action == "plugins.list" && call.params.findString("app_id") != nullptr;
    if (const VerbRow *row = findVerb(action); row && !forTovra)
        return row->body(call);
    if (call.core.runtime && call.core.runtime->knowsAction(action))
        return routeBridge(call, action);
    return errorEnvelope(call.id, "UNKNOWN_VERB", "unknown verb: " + std::string(action));
}

// A reply that our writers made with this id and success starts with exactly this.
bool startsAsSuccess(std::string_view reply, std::string_view id) {
    std::string prefix = "{\"id\":";
    json::appendQuoted(prefix, id);
    prefix.append(",\"ok\":true");
    return reply.starts_with(prefix);
}

} // namespace

Result<std::string> dispatchSocketRequest(Core &core, Arena &arena, std::string_view request, RequestOrigin origin,
                                          MallocText *handOver) {
    auto envelope = json::parse(arena, request);
    if (!envelope)
        return errorEnvelope("", "VALIDATION_MANIFEST", "bad request JSON");
    if (!envelope->isObject())
        return errorEnvelope("", "VALIDATION_MANIFEST", "envelope not object");
    Request r = readRequest(*envelope);

    bool devLog = core.runtime && core.runtime->devRequestLog() && r.action != "dev.log.tail";
    auto started = std::chrono::steady_clock::now();
    if (devLog) {
        std::string line = "-> " + std::string(r.action) + " ";
        line += paramsAreSecret(r.action) ? "{...}" : json::toString(r.params);
        log::devAppend(line);
    }

    VerbCall call{core, arena, r.id, r.action, r.params, request, origin, handOver};
    Result<std::string> reply = route(call, r.action);
    if (!reply) {
        // The envelope of an error value is written outside the request's arena.
        if (handOver)
            handOver->clear();
        reply = internalEnvelope(r.id, reply.error());
    }
    std::string_view text = handOver && handOver->holds() ? handOver->view() : std::string_view(*reply);

    std::string_view code = "ok";
    if (!startsAsSuccess(text, r.id)) {
        Arena scratch;
        ReplyError e = replyError(scratch, text);
        log::warning("runtime", "dispatch '" + std::string(r.action) + "' -> '" + std::string(e.code) +
                                    "' error: " + std::string(e.message) +
                                    (e.failure.empty() ? "" : " failure: " + e.failure));
        code = devLog ? arena.copy(e.code) : std::string_view("");
    }
    if (devLog) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        log::devAppend("<- " + std::string(r.action) + " " + std::string(code) + " " + std::to_string(ms.count()) +
                       "ms");
    }
    return reply;
}

} // namespace tovra::api
