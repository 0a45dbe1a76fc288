#include "core/servers/mcp_tools.h"

#include "core/base/envelope.h"

#include <optional>

namespace tovra::mcp {

namespace {

constexpr std::string_view kToolsList = R"tools({"tools":[
{"name":"tovra_apps","description":"List installed Tovra apps (lean: id, name, renderer, window). Call first to discover app_ids; then call tovra_app for one app's collection schemas before querying/mutating its data.","inputSchema":{"type":"object","properties":{}}},
{"name":"tovra_app","description":"Get one app's detail: meta + collections{name:{schema{field:{type}},indexes}}. Call before querying/mutating to confirm collection names and field types/structure. Cheaper than listing every app's schema.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"}},"required":["app_id"]}},
{"name":"tovra_query","description":"Query rows from an app collection. Returns matching records.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"collection":{"type":"string"},"query":{"type":"object","description":"{where, orderBy, limit} like DataList query"}},"required":["app_id","collection"]}},
{"name":"tovra_create","description":"Create a row in an app collection. The UI updates live.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"collection":{"type":"string"},"data":{"type":"object"}},"required":["app_id","collection","data"]}},
{"name":"tovra_update","description":"Update a row by id with a partial patch.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"collection":{"type":"string"},"id":{"type":"string"},"patch":{"type":"object"}},"required":["app_id","collection","id","patch"]}},
{"name":"tovra_delete","description":"Delete a row by id.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"collection":{"type":"string"},"id":{"type":"string"}},"required":["app_id","collection","id"]}},
{"name":"tovra_configure","description":"Configure an app on the user's behalf: write settings (plaintext KV) and secrets (Keychain). Discover required fields via tovra_app's 'auth' (connection/credentials) and 'settings' (preferences) schemas first. By default also runs the app (loads data). Use for text/number/bool/select/secret fields; for oauth fields use tovra_oauth.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"settings":{"type":"object","description":"plaintext key/value config (e.g. site, email)"},"secrets":{"type":"object","description":"sensitive key/value stored in Keychain (e.g. api tokens)"},"run":{"type":"boolean","description":"run the app after writing (default true)"}},"required":["app_id"]}},
{"name":"tovra_oauth","description":"Drive an app's OAuth connection for an oauth field in its 'auth' schema. action=authorize returns {authorize_url} — hand it to the human to approve in a browser (the only human step); then poll action=poll (device flow) or action=status (loopback) until {connected:true}. action=logout disconnects. Pass the field's provider/clientId/scopes/flow/endpoints (from tovra_app auth schema) on authorize.","inputSchema":{"type":"object","properties":{"app_id":{"type":"string"},"provider":{"type":"string"},"action":{"type":"string","description":"authorize | poll | status | logout"},"clientId":{"type":"string"},"scopes":{"type":"array","items":{"type":"string"}},"flow":{"type":"string","description":"device | loopback"},"authorizationEndpoint":{"type":"string"},"tokenEndpoint":{"type":"string"},"deviceAuthorizationEndpoint":{"type":"string"}},"required":["app_id","provider","action"]}}
]})tools";

json::ParseOptions replyOptions() {
    json::ParseOptions o;
    o.requireUtf8 = false; // the core's replies carry what the tovras stored
    o.maxBytes = size_t(256) << 20;
    return o;
}

std::string errorText(std::string_view message) {
    std::string out = R"({"error":)";
    json::appendQuoted(out, message);
    out += '}';
    return out;
}

// {"id":"mcp","action":<action>,"params":<params>}
std::string envelope(std::string_view action, const json::Value &params) {
    std::string out = R"({"id":"mcp","action":)";
    json::appendQuoted(out, action);
    out += R"(,"params":)";
    json::write(params, out);
    out += '}';
    return out;
}

// The tool result for a core's reply: the envelope itself, an error unless it succeeded.
std::string replyResult(const json::Value &id, const std::optional<std::string> &reply, std::string_view nullText) {
    if (!reply)
        return toolText(id, errorText(nullText), true);
    return toolText(id, *reply, !replySucceeded(*reply));
}

std::optional<std::string_view> bridgeActionFor(std::string_view tool) {
    if (tool == "tovra_query")
        return "data.list";
    if (tool == "tovra_create")
        return "data.create";
    if (tool == "tovra_update")
        return "data.update";
    if (tool == "tovra_delete")
        return "data.delete";
    return std::nullopt;
}

// Copies the named members of from that are present into to, in the order of names.
template <size_t N>
void copyMembers(Arena &a, json::Value &to, const json::Value &from, const std::array<std::string_view, N> &names) {
    for (std::string_view name : names)
        if (const json::Value *v = from.find(name))
            to.append(a, name, *v);
}

json::Value appParams(Arena &a, std::string_view appId) {
    json::Value p = json::Value::object();
    p.append(a, "app_id", json::Value::stringRef(appId));
    return p;
}

// Whether a runtime's list names the tovra as one of its own entries.
bool lists(McpCore &core, std::string_view appId) {
    auto text = core.listTovras();
    if (!text)
        return false;
    Arena a;
    auto list = json::parse(a, *text, replyOptions());
    if (!list || !list->isArray())
        return false;
    for (const json::Value &t : *list)
        if (t.isObject() && t.stringOr("id", "") == appId && t.findString("id"))
            return true;
    return false;
}

// A registered runtime that lists the tovra, else the main runtime (possibly none).
Lease pickRuntime(RuntimeRegistry &registry, std::string_view appId) {
    RuntimeRegistry::Copy c = registry.copy();
    for (Lease &slot : c.slots)
        if (slot && lists(*slot.operator->(), appId))
            return std::move(slot);
    return std::move(c.main);
}

void appendApps(Arena &a, json::Value &all, Lease &runtime) {
    if (!runtime)
        return;
    auto text = runtime->listTovras();
    if (!text)
        return;
    auto list = json::parse(a, *text, replyOptions());
    if (!list || !list->isArray())
        return;
    for (const json::Value &t : *list)
        all.push(a, t);
}

std::string toolsApps(RuntimeRegistry &registry, const json::Value &id) {
    RuntimeRegistry::Copy c = registry.copy();
    Arena a;
    json::Value all = json::Value::array();
    appendApps(a, all, c.main);
    for (Lease &slot : c.slots)
        appendApps(a, all, slot);
    return toolText(id, json::toString(all), false);
}

std::string toolApp(Lease &runtime, const json::Value &id, std::string_view appId) {
    Arena a;
    auto reply = runtime->dispatchSocketRequest(envelope("tovra.get", appParams(a, appId)));
    std::string failed = errorText("detail failed");
    if (!reply)
        return toolText(id, failed, true);
    auto v = json::parse(a, *reply, replyOptions());
    const json::Value *data = v && v->isObject() ? v->findObject("data") : nullptr;
    if (data == nullptr)
        return toolText(id, failed, true);
    json::Value out = json::Value::object();
    if (const json::Value *m = data->findObject("manifest"))
        copyMembers(a, out, *m,
                    std::array<std::string_view, 10>{"id", "name", "description", "version", "renderer", "window",
                                                     "permissions", "collections", "auth", "settings"});
    if (const json::Value *ui = data->findObject("ui")) {
        const json::Value *type = ui->find("type");
        if (type == nullptr)
            return toolText(id, failed, true);
        json::Value u = json::Value::object();
        u.append(a, "type", *type);
        out.append(a, "ui", u);
    }
    return toolText(id, json::toString(out), false);
}

// settings.set or secrets.set for every member; the number of writes the core confirmed, and
// whether every one was.
std::pair<size_t, bool> writeValues(Lease &runtime, std::string_view appId, std::string_view action,
                                    const json::Value *values) {
    if (values == nullptr || !values->isObject())
        return {0, true};
    size_t written = 0;
    bool all = true;
    for (const json::Member *m = values->memberBegin(); m != values->memberEnd(); ++m) {
        Arena a;
        std::string text = m->value.isString() ? std::string(m->value.asString()) : json::toString(m->value);
        json::Value p = json::Value::object();
        p.append(a, "key", json::Value::stringRef(m->name));
        p.append(a, "value", json::Value::stringRef(text));
        auto reply = runtime->bridgeDispatch(appId, envelope(action, p));
        if (reply && replySucceeded(*reply))
            ++written;
        else
            all = false;
    }
    return {written, all};
}

std::string toolConfigure(Lease &runtime, const json::Value &id, std::string_view appId, const json::Value &args) {
    auto [settings, settingsOk] = writeValues(runtime, appId, "settings.set", args.find("settings"));
    auto [secrets, secretsOk] = writeValues(runtime, appId, "secrets.set", args.find("secrets"));
    bool ran = false;
    bool runOk = true;
    const json::Value *run = args.find("run");
    if (!(run && run->isBool() && !run->asBool())) {
        // A socket verb: the bridge path would refuse it.
        Arena a;
        auto reply = runtime->dispatchSocketRequest(envelope("scheduler.run_app", appParams(a, appId)));
        ran = reply && replySucceeded(*reply);
        runOk = ran;
    }
    bool ok = settingsOk && secretsOk && runOk;
    std::string text = std::string(R"({"ok":)") + (ok ? "true" : "false") +
                       R"(,"settings_written":)" + std::to_string(settings) +
                       R"(,"secrets_written":)" + std::to_string(secrets) + R"(,"ran":)" + (ran ? "true" : "false") + "}";
    return toolText(id, text, !ok);
}

std::string toolOauth(Lease &runtime, const json::Value &id, std::string_view appId, const json::Value &args) {
    const json::Value *action = args.findString("action");
    if (action == nullptr)
        return toolText(id, errorText("missing action (authorize|poll|status|logout)"), true);
    const json::Value *provider = args.findString("provider");
    if (provider == nullptr)
        return toolText(id, errorText("missing provider"), true);
    std::string_view word = action->asString();
    if (word != "authorize" && word != "poll" && word != "status" && word != "logout")
        return toolText(id, errorText("action must be authorize|poll|status|logout"), true);
    Arena a;
    json::Value p = json::Value::object();
    p.append(a, "provider", *provider);
    if (word == "authorize")
        copyMembers(a, p, args,
                    std::array<std::string_view, 6>{"clientId", "scopes", "flow", "authorizationEndpoint",
                                                    "tokenEndpoint", "deviceAuthorizationEndpoint"});
    auto reply = runtime->bridgeDispatch(appId, envelope("oauth." + std::string(word), p));
    return replyResult(id, reply, "dispatch failed");
}

std::string toolData(Lease &runtime, const json::Value &id, std::string_view appId, std::string_view action,
                     const json::Value &args) {
    Arena a;
    json::Value p = appParams(a, appId);
    copyMembers(a, p, args, std::array<std::string_view, 5>{"collection", "data", "query", "id", "patch"});
    return replyResult(id, runtime->bridgeDispatch(appId, envelope(action, p)), "dispatch null");
}

} // namespace

std::string_view toolsListText() { return kToolsList; }

bool replySucceeded(std::string_view reply) {
    // The core's envelope writers put the request's id first and "ok" second, so for our id
    // the first bytes decide, without reading the rest of a long reply.
    if (reply.starts_with(R"({"id":"mcp","ok":true,)"))
        return true;
    if (reply.starts_with(R"({"id":"mcp","ok":false,)"))
        return false;
    Arena a;
    auto v = json::parse(a, reply, replyOptions());
    return v && v->isObject() && v->trueAt("ok");
}

std::string rpcResult(const json::Value &id, std::string_view resultJson) {
    std::string out = R"({"jsonrpc":"2.0","id":)";
    json::write(id, out);
    out += R"(,"result":)";
    out += resultJson;
    out += '}';
    return out;
}

std::string rpcError(const json::Value &id, int code, std::string_view message) {
    std::string out = R"({"jsonrpc":"2.0","id":)";
    json::write(id, out);
    out += R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")";
    out += message;
    out += "\"}}";
    return out;
}

std::string toolText(const json::Value &id, std::string_view text, bool isError) {
    std::string result = R"({"content":[{"type":"text","text":)";
    json::appendQuoted(result, text);
    result += R"(}],"isError":)";
    result += isError ? "true}" : "false}";
    return rpcResult(id, result);
}

std::string toolsCall(RuntimeRegistry &registry, const json::Value &id, const json::Value &params) {
    if (!params.isObject())
        return rpcError(id, -32602, "missing params");
    std::string_view name = params.stringOr("name", "");
    if (name == "tovra_apps")
        return toolsApps(registry, id);
    const json::Value *args = params.findObject("arguments");
    if (args == nullptr)
        return rpcError(id, -32602, "missing arguments");
    const json::Value *appId = args->findString("app_id");
    if (appId == nullptr)
        return toolText(id, errorText("missing app_id"), true);
    Lease runtime = pickRuntime(registry, appId->asString());
    if (!runtime)
        return toolText(id, errorText("no runtime"), true);
    if (name == "tovra_configure")
        return toolConfigure(runtime, id, appId->asString(), *args);
    if (name == "tovra_app")
        return toolApp(runtime, id, appId->asString());
    if (name == "tovra_oauth")
        return toolOauth(runtime, id, appId->asString(), *args);
    if (auto action = bridgeActionFor(name))
        return toolData(runtime, id, appId->asString(), *action, *args);
    return rpcError(id, -32602, "unknown tool");
}

} // namespace tovra::mcp
