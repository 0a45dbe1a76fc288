// scripts.bg_simulate: one background handler run headlessly for a developer tool, on a
// transient window, with the fixture's records created first and every bridge call of the
// handler recorded. Wiping the tovra's records needs fixture.reset to be true.
#include "core/api/runtime_adapter.h"
#include "core/api/script_verbs.h"
#include "core/scripts/js_bindings.h"
#include "core/scripts/js_runtime.h"
#include "core/scripts/module_rewrite.h"

#include <map>
#include <mutex>

namespace tovra::api {

namespace {

// Records every call through tovra.bridge, its data and settings wrappers and the plugin
// table; "app.notify" and "app.toast" are recorded and not sent. tovra.secrets and the
// native are left as they are.
constexpr std::string_view kCapturePrelude = R"JS((function (g) {
  var calls = [];
  g.__tovra_bridge_calls = calls;
  var inner = g.tovra.bridge;
  var rec = function (app_id, action, params) {
    if (action === 'app.notify' || action === 'app.toast') {
      calls.push({ app_id: app_id, action: action, params: params, ok: true, data: {} });
      return {};
    }
    try {
      var data = inner(app_id, action, params);
      calls.push({ app_id: app_id, action: action, params: params, ok: true, data: data });
      return data;
    } catch (e) {
      calls.push({ app_id: app_id, action: action, params: params, ok: false, error: (e && e.message) ? e.message : String(e) });
      throw e;
    }
  };
  g.tovra.bridge = rec;
  g.tovra.data = {
    create: function (app_id, coll, data) { return rec(app_id, 'data.create', { collection: coll, data: data }); },
    update: function (app_id, coll, id, patch) { return rec(app_id, 'data.update', { collection: coll, id: id, patch: patch }); },
    get: function (app_id, coll, id) { return rec(app_id, 'data.get', { collection: coll, id: id }); },
    list: function (app_id, coll, query) { return rec(app_id, 'data.list', { collection: coll, query: query || {} }); },
    delete: function (app_id, coll, id) { return rec(app_id, 'data.delete', { collection: coll, id: id }); },
    upsert: function (app_id, coll, by_field, data) { return rec(app_id, 'data.upsert', { collection: coll, by_field: by_field, data: data }); }
  };
  g.tovra.settings = {
    get: function (app_id, key) { return rec(app_id, 'settings.get', { key: key }); },
    set: function (app_id, key, value) { return rec(app_id, 'settings.set', { key: key, value: value }); }
  };
})(globalThis);
)JS";

// Date pinned to a moment: Date.now(), new Date() and Date() give it; dates built from
// arguments are as before.
std::string dateOverride(std::string_view nowText) {
    std::string s = "(function (g) {\n  var fixed = Date.parse(";
    scripts::writeJsStringLit(s, nowText);
    s += R"JS();
  if (isNaN(fixed)) return;
  var Real = Date;
  var Fixed = function () {
    if (!new.target) return new Real(fixed).toString();
    if (arguments.length === 0) return new Real(fixed);
    return new (Function.prototype.bind.apply(Real, [null].concat(Array.prototype.slice.call(arguments))))();
  };
  Fixed.now = function () { return fixed; };
  Fixed.parse = Real.parse;
  Fixed.UTC = Real.UTC;
  Fixed.prototype = Real.prototype;
  g.Date = Fixed;
})(globalThis);
)JS";
    return s;
}

std::string callSource(std::string_view appId, std::string_view handler) {
    std::string s = "const __app = ";
    scripts::writeJsStringLit(s, appId);
    s += R"JS(;
const ctx = {
  scope: {},
  dispatch: (action, params) => tovra.bridge(__app, action, params),
  setState: () => {},
  setStateAt: () => {},
  plugins: new Proxy({}, { get: (_, ns) => new Proxy({}, { get: (_, action) => (params) =>
    tovra.bridge(__app, String(ns) + '.' + String(action), params || {}) }) })
};
try {
  output = await globalThis.__tovra_scripts_default[)JS";
    scripts::writeJsStringLit(s, handler);
    s += R"JS(]({}, ctx);
} catch (e) {
  globalThis.__bg_err = (e && e.stack) ? String(e.stack) : ((e && e.message) ? e.message : String(e));
}
)JS";
    return s;
}

// Two simulations of one tovra would share its transient window: they run one after the other.
std::mutex &simulationLock(std::string_view appId) {
    static std::mutex mu;
    static auto &locks = *new std::map<std::string, std::unique_ptr<std::mutex>, std::less<>>;
    std::lock_guard lock(mu);
    auto it = locks.find(appId);
    if (it == locks.end())
        it = locks.emplace(std::string(appId), std::make_unique<std::mutex>()).first;
    return *it->second;
}

struct Simulation {
    VerbCall &call;
    runtime::Runtime &rt;
    std::string_view appId;
    uint64_t window = 0;

    Result<std::string> bridge(std::string_view action, const json::Value &params) {
        std::string req = R"({"id":"bg","action":)";
        json::appendQuoted(req, action);
        req += ",\"params\":";
        json::write(params, req);
        req += '}';
        return dispatchBridgeViaLoop(call.core, call.arena, appId, window, req);
    }

    std::optional<std::string> storedPackage() {
        if (!call.core.provider)
            return std::nullopt;
        auto p = call.core.provider->getTovraPackage(appId);
        return p && *p ? std::optional<std::string>(**p) : std::nullopt;
    }

    void wipe() {
        auto text = storedPackage();
        Arena a;
        auto pkg = text ? json::parse(a, *text) : Result<json::Value>(fail(Error::BadJson));
        const json::Value *m = pkg && pkg->isObject() ? pkg->findObject("manifest") : nullptr;
        const json::Value *colls = m ? m->findObject("collections") : nullptr;
        if (colls == nullptr)
            return;
        for (const json::Member *c = colls->memberBegin(); c != colls->memberEnd(); ++c) {
            json::Value list = json::Value::object();
            list.append(a, "collection", json::Value::stringRef(c->name));
            json::Value query = json::Value::object();
            query.append(a, "limit", json::Value::integer(1000));
            list.append(a, "query", query);
            auto reply = bridge("data.list", list);
            auto v = reply ? json::parse(a, *reply) : Result<json::Value>(fail(Error::BadJson));
            const json::Value *data = v && v->isObject() ? v->findObject("data") : nullptr;
            const json::Value *items = data ? data->find("items") : nullptr;
            if (items == nullptr || !items->isArray())
                continue;
            for (const json::Value &item : *items) {
                const json::Value *id = item.isObject() ? item.findString("id") : nullptr;
                if (id == nullptr)
                    continue;
                json::Value del = json::Value::object();
                del.append(a, "collection", json::Value::stringRef(c->name));
                del.append(a, "id", *id);
                (void)bridge("data.delete", del);
            }
        }
    }

    void createFixtureRecords(const json::Value &collections) {
        Arena a;
        for (const json::Member *c = collections.memberBegin(); c != collections.memberEnd(); ++c) {
            if (!c->value.isArray())
                continue;
            for (const json::Value &e : c->value) {
                if (!e.isObject())
                    continue;
                const json::Value *data = e.find("data");
                json::Value create = json::Value::object();
                create.append(a, "collection", json::Value::stringRef(c->name));
                create.append(a, "data", data ? *data : e);
                (void)bridge("data.create", create);
            }
        }
    }
};

std::string defaultHandler(const json::Value &manifest) {
    const json::Value *jobs = manifest.find("jobs");
    if (jobs == nullptr || !jobs->isArray() || jobs->size() == 0 || !(*jobs)[0].isObject())
        return {};
    for (std::string_view member : {"handler", "run"})
        if (const json::Value *h = (*jobs)[0].findString(member); h && !h->asString().empty())
            return std::string(h->asString());
    return {};
}

std::string readJson(scripts::JsRuntime &engine, std::string_view code, std::string_view file,
                     std::string_view fallback) {
    std::string message;
    auto r = engine.evalToJson(code, std::nullopt, file, message);
    return r ? *r : std::string(fallback);
}

} // namespace

Result<std::string> verbScriptsBgSimulate(VerbCall &c) {
    const json::Value *appIdValue = c.params.findString("app_id");
    if (appIdValue == nullptr || appIdValue->asString().empty())
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing params.app_id");
    std::string_view appId = appIdValue->asString();
    const json::Value *fixture = c.params.findObject("fixture");
    // Only an explicit request wipes the tovra's real records.
    bool reset = fixture && fixture->find("reset") && fixture->find("reset")->isTrue();
    const json::Value *nowText = fixture ? fixture->findString("now") : nullptr;
    const json::Value *collections = fixture ? fixture->findObject("collections") : nullptr;

    runtime::Runtime *rt = runtimeOf(c.core);
    if (rt == nullptr)
        return errorEnvelope(c.id, "INTERNAL", errorName(Error::Internal));
    std::lock_guard serial(simulationLock(appId));
    auto window = rt->attachWindow(appId, "_transient", nullptr, nullptr);
    if (!window && window.error() == Error::NotFoundTovra) // no stored package to launch
        return errorEnvelope(c.id, "NOT_FOUND", "tovra not found");
    if (!window)
        return errorEnvelope(c.id, "INTERNAL", errorName(window.error()));
    struct EndWindow {
        runtime::Runtime &rt;
        uint64_t id;
        ~EndWindow() { rt.endWindow(id); }
    } end{*rt, *window};
    Simulation sim{c, *rt, appId, *window};

    if (reset)
        sim.wipe();
    if (collections)
        sim.createFixtureRecords(*collections);

    auto text = sim.storedPackage();
    if (!text)
        return errorEnvelope(c.id, "NOT_FOUND", "tovra not found");
    Arena a;
    auto pkg = json::parse(a, *text);
    if (!pkg)
        return errorEnvelope(c.id, "INTERNAL", "package parse");
    const json::Value *manifest = pkg->isObject() ? pkg->findObject("manifest") : nullptr;
    const json::Value *scriptsObj = manifest ? manifest->findObject("scripts") : nullptr;
    const json::Value *js = scriptsObj ? scriptsObj->findString("js") : nullptr;
    if (js == nullptr || js->asString().empty())
        return errorEnvelope(c.id, "NO_SCRIPTS", "manifest.scripts.js not present");
    std::string handler(c.params.stringOr("handler", ""));
    if (handler.empty())
        handler = defaultHandler(*manifest);
    if (handler.empty())
        return errorEnvelope(c.id, "NO_HANDLER", "no params.handler and no manifest.jobs[0].handler");

    scripts::ScriptHost host = scriptHostFor(c.core, true);
    host.windowId = *window;
    host.callingApp = std::string(appId);
    auto engine = scripts::JsRuntime::create();
    if (!engine)
        return errorEnvelope(c.id, "JS_INIT", "runtime init failed");
    scripts::JsRuntime &js_ = **engine;
    if (!scripts::installBindings(host, js_))
        return errorEnvelope(c.id, "JS_BIND", "bindings install failed");
    if (!js_.evalPrelude(kCapturePrelude))
        return errorEnvelope(c.id, "CAPTURE_PRELUDE_FAIL", "capture wrap install");
    if (nowText && !js_.evalPrelude(dateOverride(nowText->asString())))
        return errorEnvelope(c.id, "NOW_PRELUDE_FAIL", "Date wrap install");
    std::string module = scripts::rewriteExportDefault(js->asString());
    module += '\n';
    if (!js_.evalPrelude(module))
        return errorEnvelope(c.id, "SCRIPTS_LOAD", "scripts.js eval failed");

    std::string message;
    auto result = js_.evalToJson(callSource(appId, handler), std::nullopt, "bg-handler-call", message);
    if (!result) {
        if (result.error() == Error::Eval)
            return errorEnvelope(c.id, "BG_THROW", message);
        if (result.error() == Error::ScriptTimeout)
            return errorEnvelope(c.id, "BG_THROW", errorName(Error::ScriptTimeout));
        return errorEnvelope(c.id, "INTERNAL", "handler eval failed");
    }
    std::string calls = readJson(js_, "output = globalThis.__tovra_bridge_calls || []", "bg-capture-read", "[]");
    std::string actions = readJson(js_, "output = (globalThis.__tovra_bridge_calls || []).map(c => c.action)",
                                   "bg-capture-actions", "[]");
    std::string failure = readJson(
        js_, "output = (typeof globalThis.__bg_err === 'string') ? globalThis.__bg_err : null", "bg-err-read", "null");
    if (failure == "null")
        return okEnvelope(c.id, R"({"result":)" + *result + R"(,"captured":)" + calls + R"(,"captured_actions":)" +
                                    actions + "}");
    std::string out = "{\"id\":";
    json::appendQuoted(out, c.id);
    out += R"(,"ok":false,"error":{"code":"BG_THROW","message":)" + failure + R"(},"data":{"captured":)" + calls +
           "}}";
    return out;
}

} // namespace tovra::api
