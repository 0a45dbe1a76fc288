// What the OAuth plugin's actions and its loopback listener share.
#pragma once

#include "core/base/json.h"
#include "core/plugins/builtin/oauth.h"

#include <initializer_list>
#include <utility>

namespace tovra::plugins::oauth::detail {

struct ProviderConfig {
    std::string flow;
    std::string deviceAuthorizationEndpoint;
    std::string tokenEndpoint;
    std::string authorizationEndpoint;
    std::string userinfoEndpoint;
    bool found = false;
};

// A preset ("github", "google") or a custom provider, with the params' endpoint overrides;
// found when it has a token endpoint.
ProviderConfig resolveProvider(const json::Value &params, std::string_view provider);

std::string bundleKey(std::string_view provider);
std::string pendingKey(std::string_view provider);

// The member as whole seconds (an integer, or a number truncated), fallback otherwise.
int64_t intMember(const json::Value &o, std::string_view name, int64_t fallback);
std::string jsonString(std::string_view s); // quoted and escaped

// name=value pairs joined by "&", values percent-encoded.
std::string buildForm(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// {"access","refresh","expiresAt","scope","account"} in that order; expiresAt 0 without a
// lifetime; accountJson inserted unchanged.
std::string bundleText(const TokenResponse &t, int64_t now, std::string_view accountJson);

// The userinfo object as the provider sent it, "null" on any failure.
std::string fetchAccount(const Options &o, std::string_view endpoint, std::string_view accessToken,
                         const std::atomic<bool> *abort);

// The answer of a form post, none when the request failed (OutOfMemory is an error).
Result<std::optional<net::HttpAnswer>> postForm(const Options &o, std::string_view url, const std::string &form,
                                                     const std::atomic<bool> *abort);

// A stored secret's text, in the arena; none when nothing (or no string) is stored or there is no group.
Result<std::optional<std::string_view>> readSecret(Arena &arena, const runtime::SecretHooks *secrets,
                                                   std::string_view appId, std::string_view key);
// Without a group: FeatureNotAvailable.
Status writeSecret(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view key,
                   std::string_view value);
// Without a group: nothing to delete.
Status deleteSecret(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view key);
Status storeBundle(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view provider,
                   const TokenResponse &t, int64_t now, std::string_view accountJson);

// authorize with flow "loopback": opens the listener and answers the authorization URL.
Result<std::string> authorizeLoopback(State &state, std::string_view appId, const runtime::SecretHooks *secrets,
                                      std::string_view provider, const ProviderConfig &p, std::string_view clientId,
                                      std::string_view scopes);

} // namespace tovra::plugins::oauth::detail
