#include "core/api/script_verbs.h"

#include "core/plugins/plugin_resolver.h"

#include "core/api/runtime_adapter.h"
#include "core/scripts/invoke.h"
#include "core/scripts/js_bindings.h"
#include "core/scripts/js_runtime.h"

#include <cmath>

namespace tovra::api {

namespace {

std::string invalid(const VerbCall &c, std::string_view message) {
    return errorEnvelope(c.id, "VALIDATION_MANIFEST", message);
}

// An integer or a number truncated toward zero; anything else (or a number beyond the
// 64-bit range) is no override.
std::optional<int64_t> nowParam(const json::Value &params) {
    const json::Value *n = params.find("now");
    if (n == nullptr)
        return std::nullopt;
    if (n->isInt())
        return n->asInt();
    if (n->isFloat() && std::isfinite(n->asFloat())) {
        double t = std::trunc(n->asFloat());
        if (t >= -9.2e18 && t <= 9.2e18)
            return int64_t(t);
    }
    return std::nullopt;
}

// The window the call runs for: the given one when it is a window of this tovra; any other
// id, which would lend another tovra's state as scope, stands for the focused window.
uint64_t chooseWindow(runtime::Runtime &rt, std::string_view appId, const json::Value &params) {
    const json::Value *w = params.find("window_id");
    if (w && w->isInt() && w->asInt() >= 1 && rt.windowApp(uint64_t(w->asInt())) == appId)
        return uint64_t(w->asInt());
    return rt.focusedWindow(appId);
}

} // namespace

scripts::ScriptHost scriptHostFor(Core &core, bool viaLoop) {
    scripts::ScriptHost host;
    // The scheduler's, so that closing the handle ends the children of every script.
    host.io = core.scheduler ? &core.scheduler->scriptIo() : &core.io;
    host.env = &core.env;
    host.runtime = runtimeOf(core);
    if (core.plugins)
        host.pluginManifests = [registry = core.plugins->registry()] {
            std::vector<scripts::PluginManifest> out;
            for (plugins::Plugin &p : registry->copyPlugins())
                out.push_back({std::move(p.ns), std::move(p.manifestJson)});
            return out;
        };
    if (viaLoop)
        host.bridgeAdapter = [&core](Arena &arena, uint64_t windowId, std::string_view appId,
                                     std::string_view request) {
            // The script's limit holds while it waits for the reply too.
            return dispatchBridgeViaLoop(core, arena, appId, windowId, request, scripts::runDeadline());
        };
    return host;
}

std::string runScriptFunction(Core &core, uint64_t windowId, std::string_view appId, std::string_view fn,
                              std::string_view argsJson, std::string_view scopeJson,
                              std::optional<int64_t> nowOverride) {
    runtime::Runtime *rt = runtimeOf(core);
    if (rt == nullptr)
        return errorReply("SCRIPT_ERROR", errorName(Error::NotFoundTovra));
    scripts::ScriptHost host = scriptHostFor(core, true);
    scripts::ScriptEnv env{&host, windowId, nowOverride};
    auto reply = scripts::invoke(env, *rt, appId, fn, argsJson, scopeJson);
    if (!reply && reply.error() == Error::ResourceTooLarge)
        return errorReply("RESOURCE_TOO_LARGE", errorName(Error::ResourceTooLarge));
    return reply ? std::move(*reply) : errorReply("SCRIPT_ERROR", errorName(reply.error()));
}

Result<std::string> verbScriptsInvoke(VerbCall &c) {
    const json::Value *appId = c.params.findString("app_id");
    if (appId == nullptr)
        return invalid(c, "missing params.app_id");
    const json::Value *fn = c.params.findString("fn");
    if (fn == nullptr)
        return invalid(c, "missing params.fn");
    runtime::Runtime *rt = runtimeOf(c.core);
    // The verb never launches a tovra. The call holds the record itself; this check gives
    // the verb's own answer.
    if (rt == nullptr || !rt->isLoaded(appId->asString()))
        return errorEnvelope(c.id, "NOT_FOUND_TOVRA", "app not running");
    uint64_t window = chooseWindow(*rt, appId->asString(), c.params);
    const json::Value *args = c.params.find("args");
    std::string argsJson = args ? json::toString(*args) : std::string("{}");
    std::string scope = "{}";
    if (window != 0)
        if (auto snap = rt->snapshotWindow(window, false))
            scope = std::move(*snap);

    scripts::ScriptHost host = scriptHostFor(c.core, true);
    scripts::ScriptEnv env{&host, window, nowParam(c.params)};
    auto reply = scripts::invoke(env, *rt, appId->asString(), fn->asString(), argsJson, scope);
    if (!reply) {
        if (reply.error() == Error::NotFoundTovra) // quit while the call was being prepared
            return errorEnvelope(c.id, "NOT_FOUND_TOVRA", "app not running");
        if (reply.error() == Error::ResourceTooLarge)
            return errorEnvelope(c.id, "RESOURCE_TOO_LARGE", errorName(Error::ResourceTooLarge));
        return errorEnvelope(c.id, "SCRIPT_ERROR", errorName(reply.error()));
    }
    return rewrapEnvelope(c.id, *reply);
}

Result<std::string> verbScriptEval(VerbCall &c) {
    const json::Value *script = c.params.findString("script");
    if (script == nullptr)
        return invalid(c, "missing params.script");
    const json::Value *input = c.params.find("input");
    std::string inputJson = input ? json::toString(*input) : std::string("null");

    // No calling tovra and no loop: bridge calls run in the runtime on this thread.
    scripts::ScriptHost host = scriptHostFor(c.core, false);
    auto engine = scripts::JsRuntime::create();
    if (!engine)
        return errorEnvelope(c.id, "INTERNAL", errorName(engine.error()));
    if (auto s = scripts::installBindings(host, **engine); !s)
        return errorEnvelope(c.id, "INTERNAL", errorName(s.error()));
    std::string message;
    auto out = (*engine)->evalToJson(script->asString(), inputJson, "script.js", message);
    if (out)
        return okEnvelope(c.id, *out);
    if (out.error() == Error::Eval)
        return errorEnvelope(c.id, "EVAL", message);
    if (out.error() == Error::ScriptTimeout)
        return errorEnvelope(c.id, "EVAL", errorName(Error::ScriptTimeout));
    if (out.error() == Error::ResourceTooLarge)
        return errorEnvelope(c.id, "RESOURCE_TOO_LARGE", errorName(Error::ResourceTooLarge));
    return errorEnvelope(c.id, "INTERNAL", errorName(out.error()));
}

} // namespace tovra::api
