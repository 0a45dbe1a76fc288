#include "core/scripts/js_bindings.h"

#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/runtime/runtime.h"
#include "core/scripts/fetch_natives.h"
#include "core/scripts/host_spawn.h"
#include "core/scripts/js_text.h"
#include "core/scripts/native_support.h"
#include "core/scripts/prelude.h"
#include "core/scripts/run_capture.h"

#include <memory>
#include <new>
#include <optional>

namespace tovra::scripts {

namespace {

Result<std::string> sendBridge(ScriptHost &host, Arena &arena, std::string_view appId, std::string_view request) {
    if (!host.callingApp.empty() && appId != host.callingApp)
        return std::string(kForeignAppReply);
    if (host.bridgeAdapter)
        return host.bridgeAdapter(arena, host.windowId, appId, request);
    if (host.runtime)
        return host.runtime->handleBridgeRequest(arena, host.windowId, appId, request);
    return fail(Error::Internal);
}

JSValueRef bridgeNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                        JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 3)
            return throwType(ctx, exception, "tovra.bridge(app_id, action, params)");
        ScriptHost *host = hostOf(ctx);
        if (host == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto appId = valueToUtf8(ctx, argv[0]);
        if (!appId)
            return throwType(ctx, exception, "app_id must be string");
        auto action = valueToUtf8(ctx, argv[1]);
        if (!action)
            return throwType(ctx, exception, "action must be string");
        JSValueRef jsonExc = nullptr;
        JsString params = JsString::adopt(JSValueCreateJSONString(ctx, argv[2], 0, &jsonExc));
        if (jsonExc != nullptr)
            return throwType(ctx, exception, "params not JSON-serializable");

        std::string request = R"({"id":"js","action":)";
        json::appendQuoted(request, *action);
        request += ",\"params\":";
        // What the serialiser drops (undefined, a function) is sent as written; the runtime
        // refuses it as a request that is not JSON.
        request += params ? params.utf8() : std::string("undefined");
        request += '}';

        Arena arena;
        auto reply = sendBridge(*host, arena, *appId, request);
        if (!reply) {
            if (reply.error() == Error::ScriptTimeout)
                markRunTimedOut(); // waited up to the script's limit: the run ends there
            return throwType(ctx, exception, "bridge dispatch failed");
        }
        JsString text(*reply);
        JSValueRef value = JSValueMakeFromJSONString(ctx, text.get());
        if (value == nullptr)
            return throwType(ctx, exception, "bridge dispatch failed");
        return value;
    });
}

JSValueRef hostLogNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                         JSValueRef *exception) {
    try {
        if (argc > 0)
            if (auto message = valueToUtf8(ctx, argv[0])) {
                log::info("runtime", "[script] " + *message);
                if (RunCapture *capture = activeRunCapture())
                    captureMessage(*capture, *message);
            }
    } catch (...) {
        // Logging never fails the script.
    }
    return JSValueMakeUndefined(ctx);
}

JSValueRef btoaNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                      JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 1)
            return throwType(ctx, exception, "btoa(string)");
        if (hostOf(ctx) == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto text = valueToUtf8(ctx, argv[0]);
        if (!text)
            return throwType(ctx, exception, "btoa: string required");
        return makeString(ctx, encodeBase64(*text));
    });
}

JSValueRef atobNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                      JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 1)
            return throwType(ctx, exception, "atob(string)");
        if (hostOf(ctx) == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto text = valueToUtf8(ctx, argv[0]);
        if (!text)
            return throwType(ctx, exception, "atob: string required");
        auto bytes = decodeBase64(*text);
        if (!bytes)
            return throwType(ctx, exception, "atob: invalid base64");
        // Read as UTF-8 text, not one character per byte.
        return makeString(ctx, *bytes);
    });
}

// The strings of a JSON array, or none when the value is no such array.
std::optional<std::vector<std::string>> stringArray(JSContextRef ctx, JSValueRef value) {
    JSValueRef exc = nullptr;
    JsString json = JsString::adopt(JSValueCreateJSONString(ctx, value, 0, &exc));
    if (exc != nullptr || !json)
        return std::nullopt;
    Arena arena;
    auto parsed = json::parse(arena, json.utf8());
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    std::vector<std::string> out;
    for (const json::Value &v : *parsed) {
        if (!v.isString())
            return std::nullopt;
        out.emplace_back(v.asString());
    }
    return out;
}

JSValueRef hostSpawnNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                           JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 2)
            return throwType(ctx, exception, "host.spawn(cmd, args[, opts])");
        ScriptHost *host = hostOf(ctx);
        if (host == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto cmd = valueToUtf8(ctx, argv[0]);
        if (!cmd)
            return throwType(ctx, exception, "cmd must be string");
        auto args = stringArray(ctx, argv[1]);
        if (!args)
            return throwType(ctx, exception, "args must be array of strings");
        std::optional<std::string> input;
        if (argc >= 3 && JSValueIsObject(ctx, argv[2])) {
            JSObjectRef opts = JSValueToObject(ctx, argv[2], nullptr);
            JSValueRef in = JSObjectGetProperty(ctx, opts, JsString("input").get(), nullptr);
            if (in && JSValueIsString(ctx, in))
                input = valueToUtf8(ctx, in);
        }
        static const EnvMap kNoEnv;
        const EnvMap &env = host->env ? *host->env : kNoEnv;
        std::vector<std::string> command{resolveOnPath(*cmd, env)};
        command.insert(command.end(), args->begin(), args->end());
        Io fallbackIo;
        SpawnLimits limits;
        limits.deadline = runDeadline();
        // The outputs become script strings while the child still writes.
        JsTextBuilder out(ctx), err(ctx);
        auto outcome = runChild(host->io ? *host->io : fallbackIo, command, env,
                                input ? std::optional<std::string_view>(*input) : std::nullopt, out, err, limits);
        if (!outcome) {
            if (outcome.error() == SpawnFailure::TimedOut)
                markRunTimedOut();
            return throwType(ctx, exception, spawnFailureMessage(outcome.error()));
        }
        JSValueRef outText = out.finish(exception);
        JSValueRef errText = outText ? err.finish(exception) : nullptr;
        if (errText == nullptr)
            return JSValueMakeUndefined(ctx);
        JSObjectRef result = JSObjectMake(ctx, nullptr, nullptr);
        setMember(ctx, result, "code", JSValueMakeNumber(ctx, outcome->code));
        setMember(ctx, result, "stdout", outText);
        setMember(ctx, result, "stderr", errText);
        setMember(ctx, result, "ok", JSValueMakeBoolean(ctx, outcome->code == 0));
        return result;
    });
}

struct NativeRow {
    const char *name;
    JSObjectCallAsFunctionCallback fn;
};

constexpr NativeRow kNatives[] = {
    {"__tovra_bridge", bridgeNative},
    {"fetch", fetchNative},
    {"__fetch_all", fetchAllNative},
    {"__host_spawn", hostSpawnNative},
    {"__host_log", hostLogNative},
    {"btoa", btoaNative},
    {"atob", atobNative},
};

void setGlobal(JSContextRef ctx, std::string_view name, JSValueRef value) {
    JsString n(name);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), n.get(), value, kJSPropertyAttributeNone, nullptr);
}

// process.env as an object of the environment's variables.
JSObjectRef envObject(JSContextRef ctx, const EnvMap *env) {
    JSObjectRef envObj = JSObjectMake(ctx, nullptr, nullptr);
    if (env)
        for (const auto &[name, value] : *env) {
            JsString n(name);
            JSObjectSetProperty(ctx, envObj, n.get(), makeString(ctx, value), kJSPropertyAttributeNone, nullptr);
        }
    return envObj;
}

JSValueRef makeEnvNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                         JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        ScriptHost *host = hostOf(ctx);
        return envObject(ctx, host ? host->env : nullptr);
    });
}

void appendPluginEntry(std::string &out, Arena &arena, const PluginManifest &plugin) {
    auto doc = json::parse(arena, plugin.manifestText);
    if (!doc || !doc->isObject())
        return;
    const json::Value *manifest = doc->findObject("manifest");
    const json::Value *actions = manifest ? manifest->find("actions") : nullptr;
    if (actions == nullptr || !actions->isArray())
        return;
    json::appendQuoted(out, plugin.ns);
    out += ": {";
    for (const json::Value &a : *actions) {
        const json::Value *name = a.isObject() ? a.findString("name") : nullptr;
        if (name == nullptr)
            continue;
        json::appendQuoted(out, name->asString());
        out += ": (app_id, params) => tovra.bridge(app_id, ";
        json::appendQuoted(out, plugin.ns + "." + std::string(name->asString()));
        out += ", params || {}),";
    }
    out += "},";
}

} // namespace

std::string pluginTableLiteral(const std::vector<PluginManifest> &plugins) {
    std::string out = "{";
    Arena arena;
    for (const PluginManifest &p : plugins)
        appendPluginEntry(out, arena, p);
    out += "}";
    return out;
}

std::string pluginTableScript(const std::vector<PluginManifest> &plugins) {
    return "globalThis.tovra = globalThis.tovra || {}; tovra.plugins = " + pluginTableLiteral(plugins) + ";\n";
}

namespace {

// The plugin table maker: a callable object holding the manifests taken when the bindings
// were installed, so the table lists the actions known then, whenever it is first read.
using Manifests = std::vector<PluginManifest>;

JSValueRef makePluginsCall(JSContextRef ctx, JSObjectRef self, JSObjectRef, size_t, const JSValueRef[],
                           JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        auto *manifests = static_cast<const Manifests *>(JSObjectGetPrivate(self));
        if (manifests == nullptr || manifests->empty())
            return JSObjectMake(ctx, nullptr, nullptr);
        JsString text("(" + pluginTableLiteral(*manifests) + ")");
        JsString name("prelude.js");
        JSValueRef v = JSEvaluateScript(ctx, text.get(), nullptr, name.get(), 1, exception);
        return v ? v : JSValueMakeUndefined(ctx);
    });
}

JSClassRef pluginsMakerClass() {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "PluginTable";
        def.callAsFunction = makePluginsCall;
        def.finalize = [](JSObjectRef self) { delete static_cast<Manifests *>(JSObjectGetPrivate(self)); };
        return JSClassCreate(&def);
    }();
    return cls;
}

// Puts process.env and tovra.plugins in place as objects whose members are made on first
// use (most calls touch neither); the plugin list itself is put in the maker when the host
// is bound. Each is a proxy that fills its own plain object the first
// time any operation reaches it and then hands every operation on to that object as it is,
// so a script sees a plain object with plain data members. What the proxy uses is taken now,
// before the script can change it.
constexpr const char *kLazyGlobals = R"JS((function (g, makeEnv, makePlugins) {
  var R = Reflect, apply = R.apply, ownKeys = R.ownKeys, define = R.defineProperty;
  var describe = R.getOwnPropertyDescriptor, P = Proxy;
  var traps = ['getPrototypeOf', 'setPrototypeOf', 'isExtensible', 'preventExtensions', 'getOwnPropertyDescriptor',
               'defineProperty', 'has', 'get', 'set', 'deleteProperty', 'ownKeys'];
  function lazy(make) {
    var target = {}, filled = false;
    function fill() {
      if (filled) return;
      filled = true;
      var made = make(), keys = ownKeys(made);
      for (var i = 0; i < keys.length; i++) define(target, keys[i], describe(made, keys[i]));
    }
    var handler = {};
    for (var i = 0; i < traps.length; i++) (function (f) {
      handler[traps[i]] = function () { fill(); return apply(f, undefined, arguments); };
    })(R[traps[i]]);
    return new P(target, handler);
  }
  g.process = { env: lazy(makeEnv) };
  var t = g.tovra;
  if (t === null || (typeof t !== 'object' && typeof t !== 'function')) t = g.tovra = {};
  t.plugins = lazy(makePlugins);
}))JS";

} // namespace

Result<HostFreeBindings> installHostFreeBindings(JsRuntime &rt) {
    JSGlobalContextRef ctx = rt.context();
    for (const NativeRow &n : kNatives) {
        JsString name(n.name);
        setGlobal(ctx, n.name, JSObjectMakeFunctionWithCallback(ctx, name.get(), n.fn));
    }
    // Converted once: engine strings are reference-counted across threads.
    static const JsString &prelude = *new JsString(kPrelude);
    TRY_STATUS(rt.evalPrelude(prelude.get()));
    static const JsString &lazyGlobals = *new JsString(kLazyGlobals);
    JSValueRef install = TRY(rt.evalPreludeValue(lazyGlobals.get()));
    static const JsString &envName = *new JsString("env");
    // The manifests are put in when the host is bound; the maker's finalizer frees them.
    auto owned = std::make_unique<Manifests>();
    JSObjectRef maker = JSObjectMake(ctx, pluginsMakerClass(), owned.get());
    if (maker == nullptr)
        return fail(Error::Eval);
    owned.release();
    JSValueRef args[] = {JSContextGetGlobalObject(ctx),
                         JSObjectMakeFunctionWithCallback(ctx, envName.get(), makeEnvNative), maker};
    JSValueRef exc = nullptr;
    if (!JSValueIsObject(ctx, install) ||
        JSObjectCallAsFunction(ctx, JSValueToObject(ctx, install, nullptr), nullptr, 3, args, &exc) == nullptr)
        return fail(Error::Eval);
    return HostFreeBindings{maker};
}

void bindHost(ScriptHost &host, JsRuntime &rt, const HostFreeBindings &prepared) {
    JSObjectSetPrivate(JSContextGetGlobalObject(rt.context()), &host);
    if (host.pluginManifests)
        if (auto *manifests = static_cast<Manifests *>(JSObjectGetPrivate(prepared.pluginTable)))
            *manifests = host.pluginManifests();
}

Status installBindings(ScriptHost &host, JsRuntime &rt) {
    JSObjectSetPrivate(JSContextGetGlobalObject(rt.context()), &host);
    HostFreeBindings prepared = TRY(installHostFreeBindings(rt));
    bindHost(host, rt, prepared);
    return {};
}

} // namespace tovra::scripts
