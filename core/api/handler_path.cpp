#include "core/api/handler_path.h"

#include "core/base/envelope.h"
#include "core/api/runtime_adapter.h"
#include "core/api/script_verbs.h"
#include "core/ui/directive.h"

namespace tovra::api {

namespace {

constexpr std::string_view kBadJson = R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler not JSON"}})";
constexpr std::string_view kBadShape =
    R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler must be obj or array"}})";
constexpr std::string_view kStepNotObject =
    R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler step not object"}})";

// Row values and state are bound here, so a confirm's onConfirm, say, carries the values
// of the row it was opened from. No clock and no rows source: a handler's params are
// evaluated once, when it fires.
Result<json::Value> evaluateParams(Arena &arena, const json::Value &params, const json::Value &root) {
    ui::directive::DirectiveContext ctx{arena, root, std::nullopt, std::nullopt};
    return ui::directive::eval(ctx, params);
}

Result<std::string> dispatchOne(Core &core, Arena &arena, uint64_t window, std::string_view appId,
                                const json::Value &step, const json::Value &root) {
    const json::Value *action = step.find("action");
    if (action == nullptr)
        return errorReply("BAD_HANDLER", "handler missing action");
    if (!action->isString())
        return errorReply("BAD_HANDLER", "handler action not string");
    const json::Value *given = step.find("params");
    json::Value params = TRY(evaluateParams(arena, given ? *given : json::Value::object(), root));

    std::string_view name = action->asString();
    if (name.starts_with("scripts."))
        return runScriptFunction(core, window, appId, name.substr(8), json::toString(params),
                                 root.isNull() ? std::string("{}") : json::toString(root));
    std::string request = R"({"id":"handler","action":)";
    json::appendQuoted(request, name);
    request += ",\"params\":";
    json::write(params, request);
    request += '}';
    return dispatchBridgeViaLoop(core, arena, appId, window, request);
}

} // namespace

json::Value sessionStateWithExtra(Core &core, Arena &arena, uint64_t windowId, std::string_view scopeExtraJson) {
    runtime::Runtime *rt = runtimeOf(core);
    auto snapshot = rt ? rt->snapshotWindow(windowId, true) : std::nullopt;
    json::Value root = json::Value::null();
    if (snapshot) {
        auto parsed = json::parse(arena, *snapshot);
        if (parsed)
            root = *parsed;
    }
    if (scopeExtraJson.empty())
        return root;
    auto extra = json::parse(arena, scopeExtraJson);
    if (!extra || !extra->isObject())
        return root;
    json::Value merged = json::Value::object();
    for (const json::Member *m = root.memberBegin(); m != root.memberEnd(); ++m)
        merged.append(arena, m->name, m->value);
    for (const json::Member *m = extra->memberBegin(); m != extra->memberEnd(); ++m)
        merged.set(arena, m->name, m->value);
    return merged;
}

Result<std::string> dispatchHandlerInner(Core &core, Arena &arena, uint64_t windowId, std::string_view appId,
                                         std::string_view handlerJson, std::string_view scopeExtraJson) {
    auto handler = json::parse(arena, handlerJson);
    if (!handler)
        return std::string(kBadJson);
    uint64_t window = windowId;
    // A window of another tovra (or none) is no scope for this one: its state would bind
    // into this tovra's params. It stands for the caller's focused window, as in the bridge.
    if (runtime::Runtime *rt = runtimeOf(core); window != 0 && rt && rt->windowApp(window) != appId)
        window = 0;
    if (window == 0 && core.runtime)
        window = core.runtime->focusedWindow(appId);
    json::Value root = sessionStateWithExtra(core, arena, window, scopeExtraJson);

    if (handler->isObject())
        return dispatchOne(core, arena, window, appId, *handler, root);
    if (!handler->isArray())
        return std::string(kBadShape);
    std::string out = R"({"ok":true,"data":{"results":[)";
    bool first = true;
    for (const json::Value &step : *handler) {
        out += first ? "" : ",";
        first = false;
        if (!step.isObject()) {
            out += kStepNotObject;
            continue;
        }
        // A failing step does not stop the list; an evaluation error ends the call.
        out += TRY(dispatchOne(core, arena, window, appId, step, root));
    }
    out += "]}}";
    return out;
}

} // namespace tovra::api

#include "core/api/entry_guard.h"
#include "core/base/log.h"
#include "core/tovra.h"

extern "C" char *tovra_dispatch_handler(void *handle, uint64_t window_id, const char *app_id, const char *handler_json,
                                        const char *scope_extra_json) {
    using namespace tovra;
    using namespace tovra::api;
    if (app_id == nullptr || handler_json == nullptr)
        return nullptr;
    return runGuarded(handle, static_cast<char *>(nullptr), [&](Core &core) -> char * {
        Arena arena;
        auto reply = dispatchHandlerInner(core, arena, window_id, app_id, handler_json,
                                          scope_extra_json ? scope_extra_json : "");
        if (!reply) {
            // The host drops the reply; without this line the cause would leave no trace.
            log::warning("runtime", "dispatch_handler " + std::string(app_id) + ": " +
                                        std::string(errorName(reply.error())));
            return nullptr;
        }
        return mallocText(*reply);
    });
}
