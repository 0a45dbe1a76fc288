#include "Tovra/Services/service_verbs.h"

#include "Tovra/InstallDialog/install_confirm.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Services/notifications.h"
#include "Tovra/Services/secrets.h"

#include <cmath>

namespace tovra::host {

namespace {

HostError missing() { return {HostError::Kind::missingParam, {}}; }
HostError internal(std::string message) { return {HostError::Kind::internal_, std::move(message)}; }

json::Value emptyObject() { return json::Value::object(); }

json::Value okTrue(Arena &arena) {
    json::Value data = json::Value::object();
    data.append(arena, "ok", json::Value::boolean(true));
    return data;
}

std::optional<std::string> optString(const json::Value &params, std::string_view name) {
    if (const json::Value *v = params.findString(name))
        return std::string(v->asString());
    return std::nullopt;
}

// A JSON number read as signed 64-bit milliseconds, a fraction truncated; none for anything
// else or a value outside that range.
std::optional<int64_t> optMillis(const json::Value &params, std::string_view name) {
    const json::Value *v = params.find(name);
    if (v == nullptr)
        return std::nullopt;
    if (v->isInt())
        return v->asInt();
    if (v->isFloat() && std::isfinite(v->asFloat()) && std::fabs(v->asFloat()) < 9.2e18)
        return static_cast<int64_t>(v->asFloat());
    return std::nullopt;
}

// "actions": an array of objects only (one other element makes the whole list absent); an
// element without a string id or title is dropped.
std::vector<NotifAction> readActions(const json::Value &params) {
    std::vector<NotifAction> out;
    const json::Value *list = params.find("actions");
    if (list == nullptr || !list->isArray())
        return out;
    for (const json::Value &e : *list)
        if (!e.isObject())
            return {};
    for (const json::Value &e : *list) {
        auto id = optString(e, "id");
        auto title = optString(e, "title");
        if (id && title)
            out.push_back({*id, *title, optString(e, "url")});
    }
    return out;
}

HostResult notificationPost(const json::Value &params) {
    auto appId = optString(params, "app_id");
    auto title = optString(params, "title");
    if (!appId || !title)
        return missing();
    TovraNotifications::shared()->post(*appId, *title, std::string(params.stringOr("body", "")),
                                       optString(params, "url"), optString(params, "id"), optMillis(params, "at_ms"),
                                       optString(params, "repeat"), readActions(params));
    return emptyObject();
}

HostResult notificationCancel(const json::Value &params) {
    auto appId = optString(params, "app_id");
    auto id = optString(params, "id");
    if (!appId || !id)
        return missing();
    TovraNotifications::shared()->cancel(*appId, *id);
    return emptyObject();
}

HostResult notificationList(Arena &arena, const json::Value &params) {
    auto appId = optString(params, "app_id");
    if (!appId)
        return missing();
    json::Value ids = json::Value::array();
    for (const std::string &id : TovraNotifications::shared()->listPending(*appId))
        ids.push(arena, json::Value::string(arena, id));
    json::Value data = json::Value::object();
    data.append(arena, "ids", ids);
    return data;
}

HostResult navigatorOpen(const json::Value &params) {
    auto target = optString(params, "target_app_id");
    if (!target)
        return missing();
    postOpenTovra(*target);
    return emptyObject();
}

std::string account(const std::string &appId, const std::string &key) { return appId + "/" + key; }

HostResult secretsSet(Arena &arena, const json::Value &params) {
    auto appId = optString(params, "app_id");
    auto key = optString(params, "key");
    auto value = optString(params, "value");
    if (!appId || !key || !value)
        return missing();
    if (auto r = secretStore().set(account(*appId, *key), *value); !r)
        return internal(r.error());
    return okTrue(arena);
}

HostResult secretsGet(Arena &arena, const json::Value &params) {
    auto appId = optString(params, "app_id");
    auto key = optString(params, "key");
    if (!appId || !key)
        return missing();
    auto r = secretStore().get(account(*appId, *key));
    if (!r)
        return internal(r.error());
    json::Value data = json::Value::object();
    data.append(arena, "value", *r ? json::Value::string(arena, **r) : json::Value::null());
    return data;
}

HostResult secretsDelete(Arena &arena, const json::Value &params) {
    auto appId = optString(params, "app_id");
    auto key = optString(params, "key");
    if (!appId || !key)
        return missing();
    if (auto r = secretStore().remove(account(*appId, *key)); !r)
        return internal(r.error());
    return okTrue(arena);
}

HostResult secretsList(Arena &arena, const json::Value &params) {
    auto appId = optString(params, "app_id");
    if (!appId)
        return missing();
    auto r = secretStore().accounts();
    if (!r)
        return internal(r.error());
    json::Value keys = json::Value::array();
    for (const std::string &k : keysOf(*appId, *r))
        keys.push(arena, json::Value::string(arena, k));
    json::Value data = json::Value::object();
    data.append(arena, "keys", keys);
    return data;
}

HostResult installConfirm(Arena &arena, const json::Value &params) {
    std::string summary = json::toString(params);
    if (!json::isValidUtf8(summary))
        return missing();
    bool approve = InstallConfirmController::shared().confirmSync(summary);
    json::Value data = json::Value::object();
    data.append(arena, "approve", json::Value::boolean(approve));
    return data;
}

} // namespace

std::optional<HostResult> dispatchServiceVerb(Arena &arena, const std::string &verb, const json::Value &params) {
    if (verb == "host.notification.post")
        return notificationPost(params);
    if (verb == "host.notification.cancel")
        return notificationCancel(params);
    if (verb == "host.notification.list")
        return notificationList(arena, params);
    if (verb == "host.notification.status") {
        json::Value data = json::Value::object();
        data.append(arena, "status", json::Value::string(arena, TovraNotifications::shared()->status()));
        return data;
    }
    if (verb == "host.notification.request_permission") {
        json::Value data = json::Value::object();
        data.append(arena, "granted", json::Value::boolean(TovraNotifications::shared()->requestPermission()));
        return data;
    }
    if (verb == "host.navigator.open")
        return navigatorOpen(params);
    if (verb == "host.secrets.set")
        return secretsSet(arena, params);
    if (verb == "host.secrets.get")
        return secretsGet(arena, params);
    if (verb == "host.secrets.delete")
        return secretsDelete(arena, params);
    if (verb == "host.secrets.list")
        return secretsList(arena, params);
    if (verb == "host.install.confirm")
        return installConfirm(arena, params);
    return std::nullopt;
}

} // namespace tovra::host
