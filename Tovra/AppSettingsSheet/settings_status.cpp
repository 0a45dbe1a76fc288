#include "Tovra/AppSettingsSheet/settings_status.h"

#include "Tovra/AppSettingsSheet/settings_request.h"

#include <algorithm>

namespace tovra::host::AppSettingsStatus {

namespace {

constexpr std::string_view kTag = "chk";

bool valueSet(const std::optional<Reply> &r) {
    const json::Value *data = r ? r->data() : nullptr;
    const json::Value *v = data ? data->find("value") : nullptr;
    return v != nullptr && !v->isNull() && !(v->isString() && v->asString().empty());
}

} // namespace

bool storedSecretEmpty(TovraClient &client, const std::string &appId, std::string_view tag, const std::string &key) {
    auto r = bridgeRequest(client, appId, tag, "secrets.get", {{"key", key}});
    const json::Value *d = r ? r->data() : nullptr;
    const json::Value *v = d ? d->find("value") : nullptr;
    // Only the answer's emptiness is kept; the reply and its text go with this scope.
    return v != nullptr && (v->isNull() || (v->isString() && v->asString().empty()));
}

bool requiredUnconfigured(const std::string &appId, TovraClient &client) {
    auto manifestReply = bridgeRequest(client, appId, kTag, "tovra.getManifest");
    const json::Value *data = manifestReply ? manifestReply->data() : nullptr;
    const json::Value *manifest = data ? data->findObject("manifest") : nullptr;
    const json::Value *auth = manifest ? manifest->findObject("auth") : nullptr;
    const json::Value *groups = auth ? auth->find("groups") : nullptr;
    if (groups == nullptr || !groups->isArray())
        return false;
    for (const json::Value &g : *groups)
        if (!g.isObject())
            return false;
    // The stored secrets' keys, asked once, when the first required secret is reached.
    std::optional<std::vector<std::string>> secretKeys;
    for (const json::Value &g : *groups) {
        const json::Value *fields = g.find("fields");
        if (fields == nullptr || !fields->isArray())
            continue;
        for (const json::Value &f : *fields) {
            if (!f.isObject() || !f.trueAt("required"))
                continue;
            const json::Value *key = f.findString("key");
            if (key == nullptr)
                continue;
            std::string_view type = f.stringOr("type", "text");
            bool set = false;
            if (type == "oauth") {
                std::string provider(f.stringOr("provider", ""));
                auto r = bridgeRequest(client, appId, kTag, "oauth.status", {{"provider", provider}});
                const json::Value *d = r ? r->data() : nullptr;
                set = d != nullptr && d->trueAt("connected");
            } else if (type == "secret") {
                if (!secretKeys) {
                    secretKeys.emplace();
                    auto r = bridgeRequest(client, appId, kTag, "secrets.list");
                    const json::Value *d = r ? r->data() : nullptr;
                    const json::Value *keys = d ? d->find("keys") : nullptr;
                    if (keys && keys->isArray())
                        for (const json::Value &k : *keys)
                            if (k.isString())
                                secretKeys->emplace_back(k.asString());
                }
                set = std::find(secretKeys->begin(), secretKeys->end(), key->asString()) != secretKeys->end() &&
                      !storedSecretEmpty(client, appId, kTag, std::string(key->asString()));
            } else {
                set = valueSet(bridgeRequest(client, appId, kTag, "settings.get", {{"key", key->asString()}}));
            }
            if (!set)
                return true;
        }
    }
    return false;
}

bool appNeedsAuth(TovraClient &client) {
    auto snapshot = client.stateSnapshot();
    if (!snapshot)
        return false;
    Arena a;
    auto v = json::parse(a, *snapshot);
    const json::Value *state = v && v->isObject() ? v->findObject("state") : nullptr;
    const json::Value *flag = state ? state->find("needs_auth") : nullptr;
    return flag != nullptr && flag->isTrue();
}

} // namespace tovra::host::AppSettingsStatus
