#include "core/api/host_adapters.h"

#include "core/base/log.h"

#include <initializer_list>

namespace tovra::api {

namespace {

using json::Value;

// The params object, members in the order given.
Value params(Arena &a, std::initializer_list<std::pair<std::string_view, Value>> members) {
    Value o = Value::object();
    for (const auto &[name, v] : members)
        o.append(a, name, v);
    return o;
}

// Copies the members the tovra gave, in the host's order.
void copyGiven(Arena &a, Value &to, const Value &from, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (const Value *v = from.find(n))
            to.append(a, n, *v);
}

Status succeeded(Result<std::string> reply) {
    if (!reply)
        return fail(reply.error());
    return {};
}

// The member `name` of the reply's `data`, or nullptr.
const Value *dataMember(Arena &a, const std::string &reply, std::string_view name) {
    auto v = json::parse(a, reply, json::ParseOptions{.maxDepth = 128, .maxBytes = size_t(64) << 20, .requireUtf8 = false});
    if (!v)
        return nullptr;
    const Value *data = v->findObject("data");
    return data ? data->find(name) : nullptr;
}

Result<std::string> arrayMember(Core &core, HostVerb verb, const Value &p, std::string_view name) {
    Arena a;
    std::string reply = TRY(callHostInvokeReturning(core.hostHook, verb, p));
    const Value *v = dataMember(a, reply, name);
    return v && v->isArray() ? json::toString(*v) : std::string("[]");
}

std::string idsArray(const std::vector<std::string> &ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            out.push_back(',');
        json::appendQuoted(out, ids[i]);
    }
    out.push_back(']');
    return out;
}

} // namespace

Result<std::string> secretsGet(Core &core, std::string_view appId, std::string_view key) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}, {"key", Value::stringRef(key)}});
    std::string reply = TRY(callHostInvokeReturning(core.hostHook, HostVerb::SecretsGet, p));
    const Value *v = dataMember(a, reply, "value");
    return v ? json::toString(*v) : std::string("null");
}

Status secretsSet(Core &core, std::string_view appId, std::string_view key, std::string_view value) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)},
                         {"key", Value::stringRef(key)},
                         {"value", Value::stringRef(value)}});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::SecretsSet, p));
}

Status secretsDelete(Core &core, std::string_view appId, std::string_view key) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}, {"key", Value::stringRef(key)}});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::SecretsDelete, p));
}

Result<std::string> secretsList(Core &core, std::string_view appId) {
    Arena a;
    return arrayMember(core, HostVerb::SecretsList, params(a, {{"app_id", Value::stringRef(appId)}}), "keys");
}

Status notificationPost(Core &core, std::string_view appId, const Value &fields) {
    if (core.notifyStore) {
        StoredNotification n;
        n.title = fields.stringOr("title", "");
        n.body = fields.stringOr("body", "");
        n.url = fields.stringOr("url", "");
        n.id = fields.stringOr("id", "");
        if (const Value *at = fields.find("at_ms"); at && at->isInt())
            n.atMs = at->asInt();
        n.repeat = fields.stringOr("repeat", "");
        if (const Value *actions = fields.find("actions"))
            n.actionsJson = json::toString(*actions);
        core.notifyStore->post(std::string(appId), std::move(n));
        return {};
    }
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}});
    copyGiven(a, p, fields, {"title", "body", "url", "id", "at_ms", "repeat", "actions"});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::NotificationPost, p));
}

Status notificationCancel(Core &core, std::string_view appId, std::string_view id) {
    if (core.notifyStore) {
        core.notifyStore->cancel(std::string(appId), std::string(id));
        return {};
    }
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}, {"id", Value::stringRef(id)}});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::NotificationCancel, p));
}

Result<std::string> notificationList(Core &core, std::string_view appId) {
    if (core.notifyStore)
        return idsArray(core.notifyStore->list(std::string(appId)));
    Arena a;
    return arrayMember(core, HostVerb::NotificationList, params(a, {{"app_id", Value::stringRef(appId)}}), "ids");
}

Result<std::string> notificationStatus(Core &core) {
    if (core.notifyStore)
        return core.notifyStore->status();
    Arena a;
    std::string reply = TRY(callHostInvokeReturning(core.hostHook, HostVerb::NotificationStatus, Value::object()));
    const Value *v = dataMember(a, reply, "status");
    return v && v->isString() ? std::string(v->asString()) : std::string("notDetermined");
}

Result<bool> notificationRequestPermission(Core &core) {
    if (core.notifyStore)
        return core.notifyStore->requestPermission();
    Arena a;
    std::string reply =
        TRY(callHostInvokeReturning(core.hostHook, HostVerb::NotificationRequestPermission, Value::object()));
    const Value *v = dataMember(a, reply, "granted");
    return v && v->isTrue();
}

Status menubarSetTitle(Core &core, std::string_view appId, std::string_view title) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}, {"title", Value::stringRef(title)}});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::MenubarSetTitle, p));
}

Status trayUpsert(Core &core, std::string_view appId, const Value &fields) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}});
    copyGiven(a, p, fields, {"tray_id", "title", "icon", "icon_color", "sparkline", "menu", "on_click", "label_ir"});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::TrayUpsert, p));
}

Status trayRemove(Core &core, std::string_view appId, std::string_view trayId) {
    Arena a;
    Value p = params(a, {{"app_id", Value::stringRef(appId)}, {"tray_id", Value::stringRef(trayId)}});
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::TrayRemove, p));
}

Status navigatorOpen(Core &core, std::string_view fromAppId, std::string_view targetAppId, std::string_view path,
                     const Value *navParams) {
    Arena a;
    Value p = params(a, {{"from_app_id", Value::stringRef(fromAppId)},
                         {"target_app_id", Value::stringRef(targetAppId)},
                         {"path", Value::stringRef(path)}});
    if (navParams)
        p.append(a, "params", *navParams);
    return succeeded(callHostInvokeReturning(core.hostHook, HostVerb::NavigatorOpen, p));
}

} // namespace tovra::api
