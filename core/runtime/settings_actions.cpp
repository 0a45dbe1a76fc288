// Settings values (the provider's store, mirrored at /settings/<key> of the tovra's state)
// and secrets (the host's keychain through the secrets hooks). No secret value is ever
// written to a log line: failures name their error only.
#include "core/runtime/bridge.h"
#include "core/runtime/json_pointer.h"

namespace tovra::runtime {

namespace {

constexpr size_t kMaxKeyBytes = 128;

std::expected<std::string_view, Failure> settingsKey(const json::Value &params) {
    const json::Value *key = params.find("key");
    if (key == nullptr)
        return missing("key");
    if (!key->isString() || key->asString().empty() || key->asString().size() > kMaxKeyBytes)
        return bad("key");
    return key->asString();
}

} // namespace

Outcome Bridge::settingsGet() {
    std::string_view key = TRY(settingsKey(params_));
    if (rt_.settings_ == nullptr)
        return failWith(Error::FeatureNotAvailable);
    auto stored = rt_.settings_->get(appId_, key);
    if (!stored)
        return failWith(stored.error());
    if (stored->empty())
        return std::string(R"({"value":null})");
    if (!isJsonText(*stored))
        return failWith(Error::Internal);
    return "{\"value\":" + *stored + "}";
}

Outcome Bridge::settingsSet() {
    std::string_view key = TRY(settingsKey(params_));
    const json::Value *v = params_.find("value");
    json::Value value = v ? *v : json::Value::null();
    std::string text = json::toString(value);
    if (text.size() > rt_.limits_.maxRequestBytes)
        return failWith(Error::ResourceTooLarge);
    if (rt_.settings_ == nullptr)
        return failWith(Error::FeatureNotAvailable);
    if (auto st = rt_.settings_->set(appId_, key, text); !st)
        return failWith(st.error());
    // The key is one pointer token: a key holding "/" names one member, not a nested one.
    TRY(write("/settings/" + pointer::escapeToken(key), value));
    return std::string(R"({"ok":true})");
}

Outcome Bridge::secrets(vocabulary::Action action) {
    std::string_view key;
    if (action.id() != vocabulary::Action::SecretsList)
        key = TRY(settingsKey(params_));
    std::string_view value;
    if (action.id() == vocabulary::Action::SecretsSet) {
        const json::Value *v = params_.find("value");
        if (v == nullptr)
            return missing("value");
        if (!v->isString())
            return bad("value");
        if (v->asString().size() > rt_.limits_.maxRequestBytes)
            return failWith(Error::ResourceTooLarge);
        value = v->asString();
    }
    const Hooks::Secrets &s = rt_.hooks_.secrets;
    if (!s.present())
        return failWith(Error::FeatureNotAvailable);
    switch (action.id()) {
    case vocabulary::Action::SecretsGet: {
        auto r = s.get(appId_, key);
        if (!r)
            return failWith(r.error());
        if (r->empty())
            return std::string(R"({"value":null})");
        if (!isJsonText(*r))
            return failWith(Error::Internal);
        return "{\"value\":" + *r + "}";
    }
    case vocabulary::Action::SecretsSet: {
        if (auto st = s.set(appId_, key, value); !st)
            return failWith(st.error());
        return std::string(R"({"ok":true})");
    }
    case vocabulary::Action::SecretsDelete: {
        if (auto st = s.remove(appId_, key); !st)
            return failWith(st.error());
        return std::string(R"({"ok":true})");
    }
    default: { // SecretsList
        auto keys = s.list(appId_);
        if (!keys)
            return failWith(keys.error());
        if (!isJsonText(*keys, true))
            return failWith(Error::Internal);
        return "{\"keys\":" + *keys + "}";
    }
    }
}

} // namespace tovra::runtime
