#include "core/plugins/builtin/oauth.h"

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/plugins/builtin/oauth_internal.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace tovra::plugins::oauth {

using json::Value;

State::State(Options options) : options_(std::move(options)) {}

State::~State() { stop(); }

void State::stop() {
    std::unique_lock lock(mu_);
    closed_ = true;
    stopping_ = true;
    idle_.wait(lock, [this] { return places_.empty(); });
}

size_t State::listeners() const {
    std::lock_guard lock(mu_);
    return places_.size();
}

int64_t State::now() const {
    if (options_.nowSeconds)
        return options_.nowSeconds();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<State::ListenerPlace> State::takeListenerPlace(std::string_view appId, int listenFd) {
    std::lock_guard lock(mu_);
    // Listeners told to end leave within moments; until then they count against a bound of
    // their own, so that asking in a loop cannot pile them up either.
    if (closed_ || places_.size() >= 2 * options_.listenersInAll)
        return std::nullopt;
    size_t own = 0;
    size_t live = 0;
    for (const Place &p : places_) {
        if (p.ended->load())
            continue;
        ++live;
        own += p.appId == appId;
    }
    for (Place &p : places_) {
        if (own < options_.listenersPerTovra)
            break;
        if (p.appId != appId || p.ended->load())
            continue;
        p.ended->store(true);
        ::shutdown(p.fd, SHUT_RDWR); // its wait ends at once
        --own;
        --live;
    }
    if (live >= options_.listenersInAll)
        return std::nullopt;
    Place p{std::string(appId), ++lastPlace_, listenFd, std::make_shared<std::atomic<bool>>(false)};
    places_.push_back(p);
    return ListenerPlace{p.number, p.ended};
}

void State::leaveListenerPlace(uint64_t number) {
    std::lock_guard lock(mu_);
    std::erase_if(places_, [number](const Place &p) { return p.number == number; });
    idle_.notify_all();
}

namespace detail {

namespace {

constexpr json::ParseOptions kAnswerJson{.maxDepth = 64, .maxBytes = size_t(1) << 20, .requireUtf8 = false};
constexpr json::ParseOptions kStoredJson{.maxDepth = 64, .maxBytes = size_t(64) << 20, .requireUtf8 = false};

// Whole seconds: an integer, or a number truncated toward zero, kept within +-bound.
std::optional<int64_t> seconds(const Value *v, int64_t bound) {
    if (v == nullptr)
        return std::nullopt;
    if (v->isInt())
        return std::clamp<int64_t>(v->asInt(), -bound, bound);
    if (v->isFloat() && std::isfinite(v->asFloat()))
        return int64_t(std::clamp(std::trunc(v->asFloat()), double(-bound), double(bound)));
    return std::nullopt;
}

// Lifetimes and intervals from a provider stay within a century, so that adding one to the
// clock (or 5 to an interval) cannot overflow.
constexpr int64_t kCentury = int64_t(100) * 366 * 24 * 3600;

int64_t lifetime(const Value &o, std::string_view name, int64_t fallback) {
    return seconds(o.find(name), kCentury).value_or(fallback);
}

std::string stringOf(const Value &o, std::string_view name) {
    const Value *v = o.findString(name);
    return v ? std::string(v->asString()) : std::string();
}

} // namespace

int64_t intMember(const Value &o, std::string_view name, int64_t fallback) {
    return seconds(o.find(name), int64_t(1) << 60).value_or(fallback);
}

std::string jsonString(std::string_view s) {
    std::string out;
    json::appendQuoted(out, s);
    return out;
}

std::string buildForm(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    for (const auto &[name, value] : pairs) {
        if (!out.empty())
            out += '&';
        out += name;
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

std::string bundleText(const TokenResponse &t, int64_t now, std::string_view accountJson) {
    int64_t expiresAt = t.expiresIn >= 1 ? now + t.expiresIn : 0;
    std::string out = "{\"access\":" + jsonString(t.accessToken) + ",\"refresh\":" + jsonString(t.refreshToken) +
                      ",\"expiresAt\":" + std::to_string(expiresAt) + ",\"scope\":" + jsonString(t.scope) +
                      ",\"account\":";
    out += accountJson.empty() ? std::string_view("null") : accountJson;
    out += '}';
    return out;
}

std::string fetchAccount(const Options &o, std::string_view endpoint, std::string_view accessToken,
                         const std::atomic<bool> *abort) {
    // A bearer token is printable; control bytes would end the header line and add others.
    bool printable = std::all_of(accessToken.begin(), accessToken.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f; });
    if (endpoint.empty() || !printable)
        return "null";
    const std::string headers[] = {"Accept: application/json", "Authorization: Bearer " + std::string(accessToken),
                                   "User-Agent: tovra"};
    net::HttpLimits limits = o.http;
    limits.abort = abort;
    auto answer = net::httpGetAnswer(endpoint, headers, limits);
    if (!answer || answer->status != 200)
        return "null";
    Arena a;
    auto v = json::parse(a, answer->body, kAnswerJson);
    return v && v->isObject() ? std::move(answer->body) : std::string("null");
}

Result<std::optional<net::HttpAnswer>> postForm(const Options &o, std::string_view url, const std::string &form,
                                                     const std::atomic<bool> *abort) {
    net::HttpLimits limits = o.http;
    limits.abort = abort;
    auto answer = net::httpPostForm(url, form, limits);
    if (!answer) {
        if (answer.error() == Error::OutOfMemory)
            return fail(Error::OutOfMemory);
        return std::optional<net::HttpAnswer>();
    }
    return std::optional(std::move(*answer));
}

Status storeBundle(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view provider,
                   const TokenResponse &t, int64_t now, std::string_view accountJson) {
    return writeSecret(secrets, appId, bundleKey(provider), bundleText(t, now, accountJson));
}

std::string bundleKey(std::string_view provider) { return "oauth/" + std::string(provider); }

std::string pendingKey(std::string_view provider) { return "oauth/" + std::string(provider) + ".pending"; }

Result<std::optional<std::string_view>> readSecret(Arena &arena, const runtime::SecretHooks *secrets,
                                                   std::string_view appId, std::string_view key) {
    if (secrets == nullptr)
        return std::optional<std::string_view>();
    std::string text = TRY(secrets->get(appId, key));
    if (text == "null")
        return std::optional<std::string_view>();
    auto v = json::parse(arena, text, kStoredJson);
    if (!v || !v->isString())
        return std::optional<std::string_view>();
    return std::optional(v->asString());
}

Status writeSecret(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view key,
                   std::string_view value) {
    if (secrets == nullptr)
        return fail(Error::FeatureNotAvailable);
    return secrets->set(appId, key, value);
}

Status deleteSecret(const runtime::SecretHooks *secrets, std::string_view appId, std::string_view key) {
    if (secrets == nullptr)
        return {};
    return secrets->remove(appId, key);
}

ProviderConfig resolveProvider(const Value &params, std::string_view provider) {
    ProviderConfig c;
    if (!params.isObject())
        return c;
    if (provider == "github") {
        c.deviceAuthorizationEndpoint = "https://github.com/login/device/code";
        c.tokenEndpoint = "https://github.com/login/oauth/access_token";
        c.authorizationEndpoint = "https://github.com/login/oauth/authorize";
        c.userinfoEndpoint = "https://api.github.com/user";
    } else if (provider == "google") {
        c.deviceAuthorizationEndpoint = "https://oauth2.googleapis.com/device/code";
        c.tokenEndpoint = "https://oauth2.googleapis.com/token";
        c.authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
        c.userinfoEndpoint = "https://openidconnect.googleapis.com/v1/userinfo";
    }
    c.flow = params.findString("flow") ? std::string(params.findString("flow")->asString()) : std::string("device");
    for (auto [name, field] : {std::pair{"deviceAuthorizationEndpoint", &c.deviceAuthorizationEndpoint},
                               std::pair{"tokenEndpoint", &c.tokenEndpoint},
                               std::pair{"authorizationEndpoint", &c.authorizationEndpoint},
                               std::pair{"userinfoEndpoint", &c.userinfoEndpoint}})
        if (const Value *v = params.findString(name))
            *field = std::string(v->asString());
    c.found = !c.tokenEndpoint.empty();
    return c;
}

} // namespace detail

using namespace detail;

std::string percentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> queryParam(std::string_view query, std::string_view name) {
    while (true) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) {
            std::string_view raw = part.substr(eq + 1);
            std::string out;
            out.reserve(raw.size());
            for (size_t i = 0; i < raw.size(); ++i) {
                int hi = -1, lo = -1;
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    hi = json::hexDigit(static_cast<unsigned char>(raw[i + 1]));
                    lo = json::hexDigit(static_cast<unsigned char>(raw[i + 2]));
                }
                if (hi >= 0 && lo >= 0) {
                    out.push_back(char(hi * 16 + lo));
                    i += 2;
                } else {
                    out.push_back(raw[i] == '+' ? ' ' : raw[i]);
                }
            }
            return out;
        }
        if (amp == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::optional<TokenResponse> parseTokenResponse(std::string_view body) {
    Arena a;
    auto v = json::parse(a, body, kAnswerJson);
    if (!v || !v->isObject())
        return std::nullopt;
    TokenResponse t;
    t.accessToken = stringOf(*v, "access_token");
    t.refreshToken = stringOf(*v, "refresh_token");
    t.scope = stringOf(*v, "scope");
    t.error = stringOf(*v, "error");
    t.expiresIn = lifetime(*v, "expires_in", 0);
    return t;
}

std::optional<DeviceResponse> parseDeviceResponse(std::string_view body) {
    Arena a;
    auto v = json::parse(a, body, kAnswerJson);
    if (!v || !v->isObject())
        return std::nullopt;
    DeviceResponse d;
    d.deviceCode = stringOf(*v, "device_code");
    d.userCode = stringOf(*v, "user_code");
    d.verificationUri = v->findString("verification_uri") ? stringOf(*v, "verification_uri")
                                                          : stringOf(*v, "verification_url");
    d.error = stringOf(*v, "error");
    d.expiresIn = lifetime(*v, "expires_in", 600);
    d.interval = lifetime(*v, "interval", 5);
    return d;
}

namespace {

// One call: the state, the caller, its params and the secrets group it may use.
struct Call {
    Arena &arena; // for the call's parsed texts
    State &state;
    std::string_view appId;
    const runtime::SecretHooks *secrets;
    const Value &params;
    std::string_view provider;
};

std::string envelope(std::string_view code, std::string_view message) { return errorReply(code, message); }

std::string statusReply(std::string_view status) { return okReply("{\"status\":" + jsonString(status) + "}"); }

Result<std::string> status(const Call &c) {
    auto stored = TRY(readSecret(c.arena, c.secrets, c.appId, bundleKey(c.provider)));
    static const std::string kNotConnected = okReply(R"({"connected":false})");
    if (!stored)
        return kNotConnected;
    auto v = json::parse(c.arena, *stored, kStoredJson);
    if (!v || !v->isObject())
        return kNotConnected;
    const Value *account = v->find("account");
    return okReply(R"({"connected":true,"expiresAt":)" + std::to_string(intMember(*v, "expiresAt", 0)) +
                   ",\"account\":" + (account ? json::toString(*account) : std::string("null")) + "}");
}

std::string tokenReply(std::string_view access) { return okReply("{\"access_token\":" + jsonString(access) + "}"); }

Result<std::string> token(const Call &c) {
    auto stored = TRY(readSecret(c.arena, c.secrets, c.appId, bundleKey(c.provider)));
    if (!stored)
        return envelope("NEEDS_AUTH", "not connected; call authorize");
    auto v = json::parse(c.arena, *stored, kStoredJson);
    if (!v)
        return envelope("NEEDS_AUTH", "stored token corrupt; re-authorize");
    if (!v->isObject())
        return envelope("NEEDS_AUTH", "re-authorize");
    std::string_view access = v->stringOr("access", "");
    std::string_view refresh = v->stringOr("refresh", "");
    int64_t expiresAt = intMember(*v, "expiresAt", 0);
    int64_t now = c.state.now();
    if (!access.empty() && (expiresAt == 0 || expiresAt > now + 60))
        return tokenReply(access);
    if (refresh.empty())
        return envelope("NEEDS_AUTH", "token expired and no refresh token; re-authorize");
    ProviderConfig p = resolveProvider(c.params, c.provider);
    if (!p.found)
        return envelope("UNKNOWN_PROVIDER", c.provider);
    std::string form = buildForm(
        {{"client_id", c.params.stringOr("clientId", "")}, {"grant_type", "refresh_token"}, {"refresh_token", refresh}});
    auto answer = TRY(postForm(c.state.options(), p.tokenEndpoint, form, nullptr));
    if (!answer)
        return envelope("NETWORK", "refresh request failed");
    auto t = parseTokenResponse(answer->body);
    if (!t)
        return envelope("BAD_RESPONSE", "refresh returned non-JSON");
    if (t->accessToken.empty() || !t->error.empty())
        return envelope("NEEDS_AUTH", "refresh failed; re-authorize");
    if (t->refreshToken.empty())
        t->refreshToken = std::string(refresh);
    const Value *account = v->find("account");
    TRY_STATUS(storeBundle(c.secrets, c.appId, c.provider, *t, now,
                           account ? json::toString(*account) : std::string("null")));
    return tokenReply(t->accessToken);
}

Result<std::string> logout(const Call &c) {
    TRY_STATUS(deleteSecret(c.secrets, c.appId, bundleKey(c.provider)));
    TRY_STATUS(deleteSecret(c.secrets, c.appId, pendingKey(c.provider)));
    return okReply(R"({"ok":true})");
}

// The pending device record. polledAt, the time of the last request to the provider, paces
// the polls: the provider answers slow_down to a caller that asks sooner than interval.
struct Pending {
    std::string deviceCode;
    int64_t interval = 5;
    std::string clientId;
    std::string tokenEndpoint;
    std::string userinfoEndpoint;
    int64_t expiresAt = 0;
    int64_t polledAt = 0;

    std::string text() const {
        return "{\"device_code\":" + jsonString(deviceCode) + ",\"interval\":" + std::to_string(interval) +
               ",\"clientId\":" + jsonString(clientId) + ",\"tokenEndpoint\":" + jsonString(tokenEndpoint) +
               ",\"userinfoEndpoint\":" + jsonString(userinfoEndpoint) + ",\"expiresAt\":" + std::to_string(expiresAt) +
               ",\"polledAt\":" + std::to_string(polledAt) + "}";
    }
};

std::optional<Pending> readPending(Arena &arena, std::string_view text) {
    auto v = json::parse(arena, text, kStoredJson);
    if (!v || !v->isObject() || v->findString("device_code") == nullptr)
        return std::nullopt;
    Pending p;
    p.deviceCode = stringOf(*v, "device_code");
    p.interval = lifetime(*v, "interval", 5);
    p.clientId = stringOf(*v, "clientId");
    p.tokenEndpoint = stringOf(*v, "tokenEndpoint");
    p.userinfoEndpoint = stringOf(*v, "userinfoEndpoint");
    p.expiresAt = intMember(*v, "expiresAt", 0);
    p.polledAt = intMember(*v, "polledAt", 0);
    return p;
}

Result<std::string> authorizeDevice(const Call &c, const ProviderConfig &p, std::string_view clientId,
                                    std::string_view scopes) {
    if (p.deviceAuthorizationEndpoint.empty())
        return envelope("INVALID_PARAMS", "provider has no deviceAuthorizationEndpoint");
    std::string form = buildForm({{"client_id", clientId}, {"scope", scopes}});
    auto answer = TRY(postForm(c.state.options(), p.deviceAuthorizationEndpoint, form, nullptr));
    if (!answer)
        return envelope("NETWORK", "device endpoint request failed");
    auto d = parseDeviceResponse(answer->body);
    if (!d)
        return envelope("BAD_RESPONSE", "device endpoint returned non-JSON");
    if (!d->error.empty())
        return envelope("PROVIDER_ERROR", d->error);
    if (d->deviceCode.empty() || d->userCode.empty())
        return envelope("BAD_RESPONSE", "device endpoint missing device_code/user_code");
    int64_t now = c.state.now();
    Pending rec{d->deviceCode, d->interval, std::string(clientId), p.tokenEndpoint, p.userinfoEndpoint,
                now + d->expiresIn, now};
    TRY_STATUS(writeSecret(c.secrets, c.appId, pendingKey(c.provider), rec.text()));
    return okReply("{\"user_code\":" + jsonString(d->userCode) + ",\"verification_uri\":" +
                   jsonString(d->verificationUri) + ",\"expires_in\":" + std::to_string(d->expiresIn) +
                   ",\"interval\":" + std::to_string(d->interval) + "}");
}

Result<std::string> poll(const Call &c) {
    auto stored = TRY(readSecret(c.arena, c.secrets, c.appId, pendingKey(c.provider)));
    std::optional<Pending> rec = stored ? readPending(c.arena, *stored) : std::nullopt;
    if (!rec)
        return statusReply("no_pending");
    int64_t now = c.state.now();
    std::string key = pendingKey(c.provider);
    if (now >= rec->expiresAt) {
        TRY_STATUS(deleteSecret(c.secrets, c.appId, key));
        return statusReply("expired");
    }
    // A clock set back counts as a poll that may go out.
    if (now >= rec->polledAt && now - rec->polledAt < rec->interval)
        return statusReply("pending");
    std::string form = buildForm({{"client_id", rec->clientId},
                                  {"device_code", rec->deviceCode},
                                  {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
    auto answer = TRY(postForm(c.state.options(), rec->tokenEndpoint, form, nullptr));
    if (!answer)
        return envelope("NETWORK", "token endpoint request failed");
    auto t = parseTokenResponse(answer->body);
    if (!t)
        return envelope("BAD_RESPONSE", "token endpoint returned non-JSON");
    rec->polledAt = now;
    if (t->error.empty() && !t->accessToken.empty()) {
        std::string account = fetchAccount(c.state.options(), rec->userinfoEndpoint, t->accessToken, nullptr);
        TRY_STATUS(storeBundle(c.secrets, c.appId, c.provider, *t, now, account));
        TRY_STATUS(deleteSecret(c.secrets, c.appId, key));
        return statusReply("connected");
    }
    if (t->error == "access_denied" || t->error == "expired_token") {
        TRY_STATUS(deleteSecret(c.secrets, c.appId, key));
        return statusReply(t->error == "access_denied" ? "denied" : "expired");
    }
    if (t->error == "slow_down")
        rec->interval += 5;
    TRY_STATUS(writeSecret(c.secrets, c.appId, key, rec->text()));
    if (t->error.empty() || t->error == "authorization_pending")
        return statusReply("pending");
    if (t->error == "slow_down")
        return statusReply("slow_down");
    return envelope("PROVIDER_ERROR", t->error);
}

// scopes: a string, or the string elements of an array joined by single spaces.
std::string scopesOf(const Value &params) {
    const Value *v = params.find("scopes");
    if (v == nullptr)
        return {};
    if (v->isString())
        return std::string(v->asString());
    std::string out;
    if (v->isArray())
        for (const Value &e : *v)
            if (e.isString()) {
                if (!out.empty())
                    out += ' ';
                out += e.asString();
            }
    return out;
}

Result<std::string> authorize(const Call &c) {
    const Value *clientId = c.params.findString("clientId");
    if (clientId == nullptr)
        return envelope("INVALID_PARAMS", "missing clientId");
    std::string scopes = scopesOf(c.params);
    ProviderConfig p = resolveProvider(c.params, c.provider);
    if (!p.found)
        return envelope("UNKNOWN_PROVIDER", c.provider);
    if (p.flow == "device")
        return authorizeDevice(c, p, clientId->asString(), scopes);
    if (p.flow == "loopback")
        return authorizeLoopback(c.state, c.appId, c.secrets, c.provider, p, clientId->asString(), scopes);
    return envelope("INVALID_PARAMS", "unknown flow (use device | loopback)");
}

} // namespace

Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host) {
    using Action = Result<std::string> (*)(const Call &);
    Action run = action == "authorize" ? authorize
                 : action == "poll"    ? poll
                 : action == "token"   ? token
                 : action == "status"  ? status
                 : action == "logout"  ? logout
                                       : nullptr;
    if (run == nullptr)
        return envelope("UNKNOWN_ACTION", action);
    Arena arena;
    auto params = json::parse(arena, paramsJson, {.maxDepth = 64, .maxBytes = size_t(16) << 20, .requireUtf8 = false});
    if (!params)
        return envelope("INVALID_PARAMS", "params not JSON");
    if (!params->isObject())
        return envelope("INVALID_PARAMS", "params not object");
    const Value *provider = params->findString("provider");
    if (provider == nullptr)
        return envelope("INVALID_PARAMS", "missing provider");
    Call call{arena, *static_cast<State *>(ctx), host.appId, host.secrets(), *params, provider->asString()};
    return run(call);
}

} // namespace tovra::plugins::oauth
