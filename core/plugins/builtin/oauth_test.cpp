#include "core/plugins/builtin/oauth.h"

#include "core/base/envelope.h"
#include "core/base/base64.h"
#include "core/plugins/builtin/builtin_plugins.h"
#include "core/plugins/builtin/oauth_test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <regex>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::oauth;
using oauth::testing::FakeProvider;
using oauth::testing::SecretsHost;

namespace {

constexpr int64_t kNow = 1'800'000'000;

struct Fixture {
    api::Core core;
    SecretsHost host;
    runtime::SecretHooks secrets;
    FakeProvider provider;
    std::atomic<int64_t> now{kNow};
    std::unique_ptr<State> state;
    bool withSecrets = true;

    explicit Fixture(Options o = {}) {
        core.hostHook.set(&SecretsHost::invoke, &host);
        secrets = oauth::testing::adapterSecrets(core);
        o.nowSeconds = [this] { return now.load(); };
        state = std::make_unique<State>(std::move(o));
    }

    std::string call(std::string_view action, std::string_view params, std::string_view app = "app") {
        runtime::PluginCall c{app, "default", "oauth", "", action, params};
        c.secrets = withSecrets ? &secrets : nullptr;
        PluginHost h{app, "default", &c};
        auto r = dispatch(state.get(), action, params, h);
        return r ? *r : "error " + std::string(errorName(r.error()));
    }
    // The params of a custom provider served by the fake one.
    std::string custom(std::string_view extra = "") const {
        return R"({"provider":"p","clientId":"cid","deviceAuthorizationEndpoint":")" + provider.url("/device") +
               R"(","tokenEndpoint":")" + provider.url("/token") + R"(","authorizationEndpoint":")" +
               provider.url("/auth") + R"(","userinfoEndpoint":")" + provider.url("/user") + "\"" +
               std::string(extra) + "}";
    }
    std::optional<std::string> bundle() { return host.get("app/oauth/p"); }
    std::optional<std::string> pending() { return host.get("app/oauth/p.pending"); }
};

std::string err(std::string_view code, std::string_view message) { return errorReply(code, message); }

} // namespace

TEST(OAuth, ParamsChecksAndAnswersWithoutSecrets) {
    Fixture f;
    f.withSecrets = false;
    struct Case {
        std::string_view action, params, answer;
    };
    const Case cases[] = {
        {"status", R"({"provider":"github"})", R"({"ok":true,"data":{"connected":false}})"},
        {"logout", R"({"provider":"github"})", R"({"ok":true,"data":{"ok":true}})"},
        {"token", R"({"provider":"github"})",
         R"({"ok":false,"error":{"code":"NEEDS_AUTH","message":"not connected; call authorize"}})"},
        {"poll", R"({"provider":"github"})", R"({"ok":true,"data":{"status":"no_pending"}})"},
        {"status", "{}", R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"missing provider"}})"},
        {"status", R"({"provider":7})", R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"missing provider"}})"},
        {"token", "nope", R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"params not JSON"}})"},
        {"token", "[1]", R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"params not object"}})"},
        {"authorize", R"({"provider":"github"})",
         R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"missing clientId"}})"},
        {"authorize", R"({"provider":"github","clientId":"c","flow":""})",
         R"x({"ok":false,"error":{"code":"INVALID_PARAMS","message":"unknown flow (use device | loopback)"}})x"},
        {"authorize", R"({"provider":"","clientId":"c"})",
         R"({"ok":false,"error":{"code":"UNKNOWN_PROVIDER","message":""}})"},
        {"authorize", R"({"provider":"mine","clientId":"c","tokenEndpoint":"","authorizationEndpoint":"https://x/a"})",
         R"({"ok":false,"error":{"code":"UNKNOWN_PROVIDER","message":"mine"}})"},
        {"authorize", R"({"provider":"mine","clientId":"c","tokenEndpoint":"https://x/t"})",
         R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"provider has no deviceAuthorizationEndpoint"}})"},
        {"authorize", R"({"provider":"mine","clientId":"c","tokenEndpoint":"https://x/t","flow":"loopback"})",
         R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"provider has no authorizationEndpoint"}})"},
        {"x\"y", "{}", R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"x\"y"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.call(c.action, c.params), c.answer) << c.action << " " << c.params;
    // A write needs the secrets group: the device answer cannot be kept.
    f.provider.set("/device", {200, R"({"device_code":"d","user_code":"u"})"});
    EXPECT_EQ(f.call("authorize", f.custom()), "error FeatureNotAvailable");
}

TEST(OAuth, DeviceAuthorizeReadsTheProvidersAnswer) {
    struct Case {
        std::string body, answer, record;
    };
    const Case cases[] = {
        {R"({"device_code":"dc","user_code":"UC","verification_url":"https://v/x","expires_in":900.7,"interval":7})",
         R"({"ok":true,"data":{"user_code":"UC","verification_uri":"https://v/x","expires_in":900,"interval":7}})",
         "\"interval\":7,"},
        {R"({"device_code":"dc","user_code":"UC","verification_uri":"https://v/u"})",
         R"({"ok":true,"data":{"user_code":"UC","verification_uri":"https://v/u","expires_in":600,"interval":5}})",
         "\"expiresAt\":" + std::to_string(kNow + 600)},
        {R"({"error":"unauthorized_client"})", err("PROVIDER_ERROR", "unauthorized_client"), ""},
        {R"({"user_code":"UC"})", err("BAD_RESPONSE", "device endpoint missing device_code/user_code"), ""},
        {"<html>", err("BAD_RESPONSE", "device endpoint returned non-JSON"), ""},
        {"[1]", err("BAD_RESPONSE", "device endpoint returned non-JSON"), ""},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.provider.set("/device", {c.body.starts_with("{\"error") ? 400 : 200, c.body});
        EXPECT_EQ(f.call("authorize", f.custom()), c.answer) << c.body;
        if (c.record.empty()) {
            EXPECT_FALSE(f.pending()) << "nothing stored after a failed authorize";
        } else {
            ASSERT_TRUE(f.pending());
            EXPECT_NE(f.pending()->find(c.record), std::string::npos) << *f.pending();
            EXPECT_TRUE(f.pending()->starts_with(R"({"device_code":"dc","interval":)")) << *f.pending();
            EXPECT_NE(f.pending()->find(R"("clientId":"cid","tokenEndpoint":")" + f.provider.url("/token") +
                                        R"(","userinfoEndpoint":")" + f.provider.url("/user") + "\""),
                      std::string::npos);
        }
    }
}

TEST(OAuth, ScopesAreJoinedAndPercentEncodedInTheForm) {
    struct Case {
        std::string scopes, form;
    };
    const Case cases[] = {
        {R"(,"scopes":["read","user:email"])", "client_id=cid&scope=read%20user%3Aemail"},
        {R"(,"scopes":[1,"only"])", "client_id=cid&scope=only"},
        {R"(,"scopes":5)", "client_id=cid&scope="},
        {"", "client_id=cid&scope="},
        {R"(,"scopes":"a b/c~d_e.f-g&h=i")", "client_id=cid&scope=a%20b%2Fc~d_e.f-g%26h%3Di"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.provider.set("/device", {200, R"({"device_code":"d","user_code":"u"})"});
        f.call("authorize", f.custom(c.scopes));
        auto reqs = f.provider.requests("/device");
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].body, c.form);
        EXPECT_EQ(reqs[0].method, "POST");
        EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(reqs[0].header("Accept"), "application/json");
    }
    EXPECT_EQ(percentEncode("\x01\xff "), "%01%FF%20");
}

TEST(OAuth, PollAnswersFollowTheTokenEndpoint) {
    struct Case {
        int status;
        std::string body, answer;
        bool recordKept;
    };
    const Case cases[] = {
        {400, R"({"error":"authorization_pending"})", R"({"ok":true,"data":{"status":"pending"}})", true},
        {200, "{}", R"({"ok":true,"data":{"status":"pending"}})", true},
        {400, R"({"error":"slow_down"})", R"({"ok":true,"data":{"status":"slow_down"}})", true},
        {400, R"({"error":"access_denied"})", R"({"ok":true,"data":{"status":"denied"}})", false},
        {400, R"({"error":"expired_token"})", R"({"ok":true,"data":{"status":"expired"}})", false},
        {400, R"({"error":"invalid_grant"})", err("PROVIDER_ERROR", "invalid_grant"), true},
        {200, "oops", err("BAD_RESPONSE", "token endpoint returned non-JSON"), true},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u","interval":5})"});
        f.provider.set("/token", {c.status, c.body});
        f.call("authorize", f.custom());
        f.now += 5;
        EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), c.answer) << c.body;
        EXPECT_EQ(f.pending().has_value(), c.recordKept) << c.body;
        auto reqs = f.provider.requests("/token");
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].body, "client_id=cid&device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3A"
                                "device_code");
        EXPECT_FALSE(f.bundle());
    }
}

TEST(OAuth, PollsArePacedByTheIntervalAndEndAtExpiry) {
    Fixture f;
    f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u","interval":5,"expires_in":60})"});
    f.provider.set("/token", {400, R"({"error":"slow_down"})"});
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"no_pending"}})");
    f.call("authorize", f.custom());
    const std::string pending = R"({"ok":true,"data":{"status":"pending"}})";
    // The host's sheet polls every 3 s: the first poll is too soon and asks nobody.
    f.now += 3;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), pending);
    EXPECT_EQ(f.provider.count("/token"), 0u);
    f.now += 3;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"slow_down"}})");
    EXPECT_EQ(f.provider.count("/token"), 1u);
    EXPECT_NE(f.pending()->find("\"interval\":10,"), std::string::npos) << *f.pending();
    // Now ten seconds apart.
    f.now += 9;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), pending);
    EXPECT_EQ(f.provider.count("/token"), 1u);
    f.provider.set("/token", {400, R"({"error":"authorization_pending"})"});
    f.now += 1;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), pending);
    EXPECT_EQ(f.provider.count("/token"), 2u);
    // Past expiresAt: expired and gone, without asking.
    f.now = kNow + 60;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"expired"}})");
    EXPECT_EQ(f.provider.count("/token"), 2u);
    EXPECT_FALSE(f.pending());
}

TEST(OAuth, AnIssuedTokenIsStoredAsTheBundleWithTheAccount) {
    Fixture f;
    f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u"})"});
    f.provider.set("/token",
                   {200, R"({"access_token":"at\"1","refresh_token":"rt","expires_in":3600,"scope":"read"})"});
    f.provider.set("/user", {200, R"({ "login": "me", "id": 1 })"});
    f.call("authorize", f.custom());
    f.now += 5;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"connected"}})");
    EXPECT_EQ(f.bundle(), R"({"access":"at\"1","refresh":"rt","expiresAt":)" + std::to_string(kNow + 5 + 3600) +
                              R"(,"scope":"read","account":{ "login": "me", "id": 1 }})");
    EXPECT_FALSE(f.pending());
    auto user = f.provider.requests("/user");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].method, "GET");
    EXPECT_EQ(user[0].header("Accept"), "application/json");
    EXPECT_EQ(user[0].header("Authorization"), "Bearer at\"1");
    EXPECT_EQ(user[0].header("User-Agent"), "tovra");
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"no_pending"}})");
    EXPECT_EQ(f.call("status", R"({"provider":"p"})"),
              R"({"ok":true,"data":{"connected":true,"expiresAt":)" + std::to_string(kNow + 5 + 3600) +
                  R"(,"account":{"login":"me","id":1}}})");
    EXPECT_EQ(f.call("token", R"({"provider":"p"})"), R"({"ok":true,"data":{"access_token":"at\"1"}})");
    // Another tovra has connections of its own.
    EXPECT_FALSE(f.host.get("other/oauth/p"));
    EXPECT_EQ(f.call("logout", R"({"provider":"p"})"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_FALSE(f.bundle());
    EXPECT_EQ(f.call("status", R"({"provider":"p"})"), R"({"ok":true,"data":{"connected":false}})");
}

TEST(OAuth, AFailedAccountLookupLeavesTheAccountNull) {
    for (FakeProvider::Reply user : {FakeProvider::Reply{401, R"({"message":"no"})"}, FakeProvider::Reply{200, "[1]"},
                                     FakeProvider::Reply{200, "not json"}}) {
        Fixture f;
        f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u"})"});
        f.provider.set("/token", {200, R"({"access_token":"a"})"});
        f.provider.set("/user", user);
        f.call("authorize", f.custom());
        f.now += 5;
        EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"connected"}})");
        EXPECT_EQ(f.bundle(), R"({"access":"a","refresh":"","expiresAt":0,"scope":"","account":null})");
    }
    // A token that would break its header line is not sent at all.
    Fixture f;
    f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u"})"});
    f.provider.set("/token", {200, R"({"access_token":"a\r\nX-Evil: 1"})"});
    f.provider.set("/user", {200, R"({"id":1})"});
    f.call("authorize", f.custom());
    f.now += 5;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"connected"}})");
    EXPECT_EQ(f.provider.count("/user"), 0u);
    EXPECT_NE(f.bundle()->find(R"("account":null)"), std::string::npos);
}

TEST(OAuth, TokenRefreshesOnlyWhenTheAccessTokenIsNotCurrent) {
    struct Case {
        std::string access;
        int64_t expiresAt;
        bool refreshes;
    };
    const Case cases[] = {
        {"old", kNow + 60, true}, {"old", kNow + 61, false}, {"", 0, true}, {"old", 0, false}, {"old", kNow - 5, true},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.host.put("app/oauth/p", R"({"access":")" + c.access + R"(","refresh":"r1","expiresAt":)" +
                                      std::to_string(c.expiresAt) + R"(,"scope":"s","account":{"id":1}})");
        f.provider.set("/token", {200, R"({"access_token":"new","refresh_token":"r2","expires_in":100,"scope":"t"})"});
        std::string answer = f.call("token", f.custom());
        EXPECT_EQ(answer, R"({"ok":true,"data":{"access_token":")" + std::string(c.refreshes ? "new" : c.access) +
                              "\"}}")
            << c.expiresAt;
        EXPECT_EQ(f.provider.count("/token"), c.refreshes ? 1u : 0u);
        if (c.refreshes) {
            EXPECT_EQ(f.provider.requests("/token")[0].body, "client_id=cid&grant_type=refresh_token&refresh_token=r1");
            EXPECT_EQ(f.bundle(), R"({"access":"new","refresh":"r2","expiresAt":)" + std::to_string(kNow + 100) +
                                      R"(,"scope":"t","account":{"id":1}})");
        }
    }
}

TEST(OAuth, ARefreshAnswerWithoutOptionalMembersKeepsTheOldRefreshToken) {
    Fixture f;
    f.host.put("app/oauth/p", R"({"access":"","refresh":"r1","expiresAt":5,"scope":"s"})");
    f.provider.set("/token", {200, R"({"access_token":"new"})"});
    EXPECT_EQ(f.call("token", f.custom()), R"({"ok":true,"data":{"access_token":"new"}})");
    EXPECT_EQ(f.bundle(), R"({"access":"new","refresh":"r1","expiresAt":0,"scope":"","account":null})");
}

TEST(OAuth, TokenFailuresSayWhatToDo) {
    struct Case {
        std::string stored;
        FakeProvider::Reply refresh;
        std::string params; // "" = the fake provider's
        std::string answer;
    };
    const std::string expired = R"({"access":"a","refresh":"r","expiresAt":1})";
    const Case cases[] = {
        {"not json", {}, "", err("NEEDS_AUTH", "stored token corrupt; re-authorize")},
        {"[1]", {}, "", err("NEEDS_AUTH", "re-authorize")},
        {R"({"access":"a","expiresAt":1})", {}, "", err("NEEDS_AUTH", "token expired and no refresh token; re-authorize")},
        {expired, {400, R"({"error":"invalid_grant"})"}, "", err("NEEDS_AUTH", "refresh failed; re-authorize")},
        {expired, {200, R"({"access_token":"x","error":"e"})"}, "", err("NEEDS_AUTH", "refresh failed; re-authorize")},
        {expired, {200, "<html>"}, "", err("BAD_RESPONSE", "refresh returned non-JSON")},
        {expired, {}, R"({"provider":"p"})", err("UNKNOWN_PROVIDER", "p")},
        // Tokens go in clear nowhere but to this machine.
        {expired, {}, R"({"provider":"p","tokenEndpoint":"http://example.com/token"})",
         err("NETWORK", "refresh request failed")},
        {expired, {}, R"({"provider":"p","tokenEndpoint":"no scheme"})", err("NETWORK", "refresh request failed")},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.host.put("app/oauth/p", c.stored);
        f.provider.set("/token", c.refresh);
        EXPECT_EQ(f.call("token", c.params.empty() ? f.custom() : c.params), c.answer) << c.stored;
        EXPECT_EQ(f.bundle(), c.stored) << "the stored bundle is left as it was";
    }
    // A stored value that is not a JSON string counts as nothing stored.
    Fixture f;
    f.host.put("app/oauth/p", "x");
    EXPECT_EQ(f.call("status", R"({"provider":"p"})"), R"({"ok":true,"data":{"connected":false}})");
    f.host.put("app/oauth/p", R"({"access":"a"})");
    EXPECT_EQ(f.call("status", R"({"provider":"p"})"),
              R"({"ok":true,"data":{"connected":true,"expiresAt":0,"account":null}})");
}

TEST(OAuth, PresetsUseThePublishedHostsOverHttps) {
    Fixture f;
    f.withSecrets = false;
    // A preset is found without params; its device endpoint is refused here by the override.
    EXPECT_EQ(f.call("authorize", R"({"provider":"google","clientId":"c","deviceAuthorizationEndpoint":""})"),
              err("INVALID_PARAMS", "provider has no deviceAuthorizationEndpoint"));
    EXPECT_EQ(f.call("authorize", R"({"provider":"GitHub","clientId":"c"})"), err("UNKNOWN_PROVIDER", "GitHub"));
    std::string url = f.call("authorize", R"({"provider":"github","clientId":"c","flow":"loopback"})");
    EXPECT_TRUE(url.starts_with(R"({"ok":true,"data":{"authorize_url":"https://github.com/login/oauth/authorize?)"))
        << url;
    url = f.call("authorize", R"({"provider":"google","clientId":"c","flow":"loopback"})");
    EXPECT_TRUE(url.starts_with(R"({"ok":true,"data":{"authorize_url":"https://accounts.google.com/o/oauth2/v2/auth?)"))
        << url;
    f.state->stop();
}

namespace {

struct Authorization {
    int port = 0;
    std::string state, challenge, url;
};

Authorization parseUrl(const std::string &reply) {
    Arena a;
    auto v = json::parse(a, reply);
    Authorization out;
    if (!v || !v->findObject("data"))
        return out;
    out.url = std::string(v->findObject("data")->stringOr("authorize_url", ""));
    std::smatch m;
    if (std::regex_search(out.url, m, std::regex("127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback")))
        out.port = std::stoi(m[1]);
    std::string query = out.url.substr(out.url.find('?') + 1);
    out.state = queryParam(query, "state").value_or("");
    out.challenge = queryParam(query, "code_challenge").value_or("");
    return out;
}

// One raw request to the listener: the whole answer, or "" when it could not connect.
std::string browse(int port, std::string_view request, bool expectAnswer = true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    ssize_t n;
    while (expectAnswer && (n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

std::string base64UrlSha256(std::string_view text) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    std::string s = tovra::encodeBase64(std::string_view(reinterpret_cast<char *>(md), len));
    while (s.ends_with('='))
        s.pop_back();
    for (char &c : s)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

template <class F> bool eventually(F &&done) {
    for (int i = 0; i < 3000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

TEST(OAuth, EachLoopbackAuthorizeHasItsOwnListenerStateAndChallenge) {
    Fixture f;
    Authorization a = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback")")));
    Authorization b = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback","scopes":["x","y"])")));
    EXPECT_EQ(f.state->listeners(), 2u);
    for (const Authorization &x : {a, b}) {
        EXPECT_GT(x.port, 0);
        EXPECT_TRUE(std::regex_match(x.state, std::regex("[0-9a-f]{32}"))) << x.state;
        EXPECT_TRUE(std::regex_match(x.challenge, std::regex("[A-Za-z0-9_-]{43}"))) << x.challenge;
        EXPECT_TRUE(x.url.ends_with("&code_challenge_method=S256")) << x.url;
    }
    EXPECT_NE(a.port, b.port);
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.challenge, b.challenge);
    EXPECT_EQ(a.url, f.provider.url("/auth") + "?response_type=code&client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                         std::to_string(a.port) + "%2Fcallback&scope=&state=" + a.state +
                         "&code_challenge=" + a.challenge + "&code_challenge_method=S256");
    EXPECT_NE(b.url.find("&scope=x%20y&"), std::string::npos);
    // Close stops both and waits for them; later sign-ins are refused.
    f.state->stop();
    EXPECT_EQ(f.state->listeners(), 0u);
    EXPECT_EQ(browse(a.port, "GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(f.call("authorize", f.custom(R"(,"flow":"loopback")")), err("INTERNAL", "worker spawn failed"));
}

TEST(OAuth, TheListenerWaitsPastStrayRequestsForItsCallback) {
    Fixture f;
    f.provider.set("/token", {200, R"({"access_token":"at","refresh_token":"rt","expires_in":60})"});
    f.provider.set("/user", {200, R"({"id":2})"});
    Authorization a = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback")")));
    ASSERT_GT(a.port, 0);
    // A preconnect that sends nothing stays open beside the requests that follow.
    int idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(a.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const std::string badRequest = "HTTP/1.1 400 Bad Request\r\n";
    for (std::string stray : std::initializer_list<std::string>{"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /callback?code=x&state=wrong HTTP/1.1\r\n\r\n",
                              "GET /callback?code=x HTTP/1.1\r\n\r\n",
                              "GET /callback?code=x&state=" + a.state + "0 HTTP/1.1\r\n\r\n", "garbage\r\n\r\n",
                              "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"})
        EXPECT_TRUE(browse(a.port, stray).starts_with(badRequest)) << stray.substr(0, 60);
    EXPECT_EQ(f.provider.count("/token"), 0u);
    EXPECT_FALSE(f.bundle());
    std::string page = browse(a.port, "GET /callback?code=a%2Fb+c&state=" + a.state + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 161\r\nConnection: close\r\n\r\n"
                    "<html><body style=\"font:16px sans-serif;text-align:center;padding:3rem\"><h2>\xE2\x9C\x93 "
                    "Authorized</h2><p>You can close this tab and return to the app.</p></body></html>");
    ::close(idle);
    auto token = f.provider.requests("/token");
    ASSERT_EQ(token.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(token[0].body, m,
                                 std::regex("grant_type=authorization_code&code=a%2Fb%20c&redirect_uri=http%3A%2F%2F127"
                                            "\\.0\\.0\\.1%3A([0-9]+)%2Fcallback&client_id=cid&code_verifier=([A-Za-z0-"
                                            "9_-]{43})")))
        << token[0].body;
    EXPECT_EQ(std::stoi(m[1]), a.port);
    EXPECT_EQ(base64UrlSha256(m[2].str()), a.challenge);
    EXPECT_EQ(f.bundle(), R"({"access":"at","refresh":"rt","expiresAt":)" + std::to_string(kNow + 60) +
                              R"(,"scope":"","account":{"id":2}})");
    // The sign-in is over: the port is let go.
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 0; }));
    EXPECT_EQ(browse(a.port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST(OAuth, ACallbackThatFailsEndsTheWaitWithTheFailurePage) {
    struct Case {
        std::string query;
        FakeProvider::Reply token;
    };
    const Case cases[] = {
        {"error=access_denied", {200, R"({"access_token":"at"})"}},
        {"code=c", {400, R"({"error":"invalid_grant"})"}},
        {"code=c", {200, "<html>"}},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.provider.set("/token", c.token);
        Authorization a = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback")")));
        std::string page = browse(a.port, "GET /callback?" + c.query + "&state=" + a.state + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(page.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.query;
        EXPECT_EQ(page.find("Authorized"), std::string::npos);
        EXPECT_TRUE(eventually([&] { return f.state->listeners() == 0; }));
        EXPECT_FALSE(f.bundle());
    }
}

// A tovra that asks again and again holds a few listeners: each new one ends its oldest, whose
// port then answers nothing. All tovras together hold a bounded number; one more is refused
// until a place comes free.
TEST(OAuth, WaitingListenersAreBoundedPerTovraAndInAll) {
    Options o;
    o.listenersPerTovra = 2;
    o.listenersInAll = 5;
    Fixture f(o);
    f.provider.set("/token", {200, R"({"access_token":"at","refresh_token":"rt","expires_in":60})"});
    f.provider.set("/user", {200, R"({"id":2})"});
    std::string loopback = f.custom(R"(,"flow":"loopback")");
    std::vector<Authorization> a;
    for (int i = 0; i < 6; ++i)
        a.push_back(parseUrl(f.call("authorize", loopback)));
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 2; }));
    const std::string stray = "GET / HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(browse(a[i].port, stray).empty(), i < 4) << i; // a live one answers a stray request
    // The newest one still serves its callback.
    EXPECT_NE(browse(a[5].port, "GET /callback?state=" + a[5].state + "&code=c HTTP/1.1\r\n\r\n").find("200 OK"),
              std::string::npos);
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 1; }));
    EXPECT_TRUE(eventually([&] { return f.bundle().has_value(); }));

    std::vector<Authorization> others;
    for (std::string app : {"b", "c"})
        for (int i = 0; i < 2; ++i)
            others.push_back(parseUrl(f.call("authorize", loopback, app)));
    EXPECT_EQ(f.state->listeners(), 5u);
    EXPECT_EQ(f.call("authorize", loopback, "d"), err("INTERNAL", "worker spawn failed"));
    EXPECT_EQ(f.state->listeners(), 5u);
    // A tovra at its own bound still takes its turn from itself, not from the others.
    Authorization again = parseUrl(f.call("authorize", loopback, "b"));
    EXPECT_GT(again.port, 0);
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 5; }));
    EXPECT_EQ(browse(others[0].port, stray), "");
    for (const Authorization &x : {others[1], others[2], others[3], again})
        EXPECT_FALSE(browse(x.port, stray).empty());
    f.state->stop();
    EXPECT_EQ(f.state->listeners(), 0u);
}

TEST(OAuth, ListenersEndAtTheirTimeOutsAndSilentConnectionsAreDropped) {
    Options o;
    o.listenWaitMs = 1500;
    o.requestWaitMs = 200;
    Fixture f(o);
    Authorization a = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback")")));
    // A client that never sends its request is closed without an answer.
    EXPECT_EQ(browse(a.port, ""), "");
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 0; }));
    EXPECT_EQ(browse(a.port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST(OAuth, QueryParamsAreFoundByExactNameAndDecoded) {
    struct Case {
        std::string_view query, name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"code=a%2Fb+c&state=s", "code", "a/b c"},
        {"xcode=1&code=2", "code", "2"},
        {"code&code=3", "code", "3"},
        {"code=%zz%4", "code", "%zz%4"},
        {"code=%4a%4A", "code", "JJ"},
        {"code=", "code", ""},
        {"state=s", "code", std::nullopt},
        {"", "code", std::nullopt},
        {"a=1&code=x=y", "code", "x=y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(queryParam(c.query, c.name), c.value) << c.query;
}

TEST(OAuth, TheRegisteredPluginStopsItsListenersWhenAskedAtClose) {
    Registry registry;
    auto states = builtin::registerStatic(registry);
    ASSERT_TRUE(states);
    runtime::PluginCall call{"app", "default", "oauth", "", "authorize",
                             R"({"provider":"github","clientId":"c","flow":"loopback"})"};
    auto reply = registry.dispatch(call);
    ASSERT_TRUE(reply);
    Authorization a = parseUrl(*reply);
    ASSERT_GT(a.port, 0);
    builtin::stopWorkers(**states);
    EXPECT_EQ(browse(a.port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST(OAuth, TheAccountLookupFollowsThreeRedirectsAndKeepsTheTokenAtHome) {
    struct Case {
        int hops; // redirects before the account
        std::string account;
    };
    for (Case c : {Case{1, R"({"id":9})"}, Case{3, R"({"id":9})"}, Case{4, "null"}}) {
        Fixture f;
        FakeProvider elsewhere;
        // The first hop leaves for another origin (localhost is not 127.0.0.1), the rest stay there.
        std::string next = elsewhere.url("/u1");
        next.replace(next.find("127.0.0.1"), 9, "localhost");
        f.provider.set("/user", {302, "", "Location: " + next + "\r\n"});
        for (int i = 1; i < c.hops; ++i)
            elsewhere.set("/u" + std::to_string(i), {302, "", "Location: /u" + std::to_string(i + 1) + "\r\n"});
        elsewhere.set("/u" + std::to_string(c.hops), {200, R"({"id":9})"});
        f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u"})"});
        f.provider.set("/token", {200, R"({"access_token":"secret"})"});
        f.call("authorize", f.custom());
        f.now += 5;
        EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"connected"}})");
        EXPECT_EQ(f.bundle(), R"({"access":"secret","refresh":"","expiresAt":0,"scope":"","account":)" + c.account +
                                  "}")
            << c.hops;
        auto first = f.provider.requests("/user");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].header("Authorization"), "Bearer secret");
        auto away = elsewhere.requests("/u1");
        ASSERT_EQ(away.size(), 1u);
        EXPECT_EQ(away[0].header("Authorization"), "");
        EXPECT_EQ(away[0].header("User-Agent"), "tovra");
    }
}

TEST(OAuth, AFormPostDoesNotFollowARedirect) {
    Fixture f;
    f.provider.set("/device", {200, R"({"device_code":"dc","user_code":"u"})"});
    f.provider.set("/token", {307, R"({"error":"authorization_pending"})", "Location: /elsewhere\r\n"});
    f.call("authorize", f.custom());
    f.now += 5;
    EXPECT_EQ(f.call("poll", R"({"provider":"p"})"), R"({"ok":true,"data":{"status":"pending"}})");
    EXPECT_EQ(f.provider.count("/elsewhere"), 0u);
}

TEST(OAuth, AFloodOfBrokenConnectionsDoesNotEndOrStallTheSignIn) {
    Fixture f;
    f.provider.set("/token", {200, R"({"access_token":"at"})"});
    Authorization a = parseUrl(f.call("authorize", f.custom(R"(,"flow":"loopback")")));
    ASSERT_GT(a.port, 0);
    auto connectTo = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(a.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? fd : (::close(fd), -1);
    };
    // Peers that stay silent, and many that send half a request line and go away.
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(connectTo());
    for (int i = 0; i < 300; ++i) {
        int fd = connectTo();
        if (fd >= 0) {
            ::send(fd, "GET /callback?state=", 20, MSG_NOSIGNAL);
            ::close(fd);
        }
    }
    EXPECT_EQ(f.state->listeners(), 1u);
    std::string page = browse(a.port, "GET /callback?code=c&state=" + a.state + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    EXPECT_TRUE(f.bundle());
    for (int fd : silent)
        ::close(fd);
    EXPECT_TRUE(eventually([&] { return f.state->listeners() == 0; }));
}
