#include "core/scripts/invoke.h"

#include "core/base/json.h"
#include "core/runtime/runtime.h"
#include "core/scripts/js_bindings.h"
#include "core/scripts/js_runtime.h"
#include "core/scripts/module_rewrite.h"
#include "core/scripts/spare_contexts.h"

namespace tovra::scripts {

namespace {

std::string_view orEmptyObject(std::string_view json) { return json.empty() ? std::string_view("{}") : json; }

// The texts are put into the call body as code: only a JSON text may go there.
bool isJson(std::string_view text) {
    Arena scratch;
    return json::parse(scratch, text).has_value();
}

} // namespace

std::string formatError(std::string_view message) {
    std::string out = R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":)";
    json::appendQuoted(out, message);
    out += "}}";
    return out;
}

std::string callBody(std::string_view appId, std::string_view fn, std::string_view argsJson,
                     std::string_view scopeJson, uint64_t windowId, std::optional<int64_t> nowOverride) {
    std::string b;
    b.reserve(argsJson.size() + scopeJson.size() + 2 * fn.size() + 640);
    b += "const __args = ";
    b += orEmptyObject(argsJson);
    b += ";\nconst __scope = ";
    b += orEmptyObject(scopeJson);
    b += ";\nconst __app_id = ";
    writeJsStringLit(b, appId);
    b += ";\nconst __window_id = ";
    b += std::to_string(windowId);
    b += ";\nconst __now_override = ";
    b += nowOverride ? std::to_string(*nowOverride) : std::string("null");
    b += ";\n";
    b += "const ctx = __tovra_ctx(__scope, __app_id, __now_override); const __mod = globalThis.__tovra_scripts_default;\n";
    b += "if (!__mod) throw new Error('scripts.js missing `export default`');\n";
    b += "const __fn = __mod[";
    writeJsStringLit(b, fn);
    b += "];\nif (typeof __fn !== 'function') throw new Error('scripts.' + ";
    writeJsStringLit(b, fn);
    b += " + ' not found');\n";
    b += "const __result = await __fn(__args, ctx);\n";
    b += "output = { result: __result };\n";
    return b;
}

Result<std::string> invoke(const ScriptEnv &env, runtime::Runtime &rt, std::string_view appId, std::string_view fn,
                           std::string_view argsJson, std::string_view scopeJson) {
    runtime::AppRef record = rt.beginAppActivity(appId);
    if (!record)
        return fail(Error::NotFoundTovra);
    return invokeRecord(env, *record, fn, argsJson, scopeJson);
}

Result<std::string> invokeRecord(const ScriptEnv &env, const runtime::AppRecord &record, std::string_view fn,
                                 std::string_view argsJson, std::string_view scopeJson) {
    const json::Value *manifest = record.package.findObject("manifest");
    const json::Value *scriptsObj = manifest ? manifest->findObject("scripts") : nullptr;
    const json::Value *js = scriptsObj ? scriptsObj->findString("js") : nullptr;
    if (js == nullptr)
        return fail(Error::NotFoundScripts);
    if (!isJson(orEmptyObject(argsJson)) || !isJson(orEmptyObject(scopeJson)))
        return fail(Error::BadJson);

    auto engine = takeCallContext();
    if (!engine)
        return fail(engine.error() == Error::ScriptTimeout ? Error::ScriptTimeout : Error::EvalFailed);
    JsRuntime &rt = **engine;
    env.host->windowId = env.windowId;
    env.host->callingApp = record.appId;
    bindHost(*env.host, rt, engine->bindings());

    std::string message;
    std::string module = rewriteExportDefault(js->asString());
    module += '\n';
    if (auto s = rt.evalPrelude(module, &message); !s)
        return s.error() == Error::Eval ? Result<std::string>(formatError(message)) : fail(s.error());

    std::string body = callBody(record.appId, fn, argsJson, scopeJson, env.windowId, env.nowOverride);
    auto json = rt.evalToJson(body, std::nullopt, "scripts.js", message);
    if (!json)
        return json.error() == Error::Eval ? Result<std::string>(formatError(message)) : fail(json.error());
    std::string out = R"({"ok":true,"data":)";
    out += *json;
    out += '}';
    return out;
}

} // namespace tovra::scripts
