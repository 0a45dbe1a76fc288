#include "Tovra/AppSettingsSheet/oauth_connection.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"
#include "Tovra/Runtime/test_support.h"

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::TestPlatform;

class OAuth : public ::testing::Test {
protected:
    void SetUp() override { markMainThread(); }
    void TearDown() override {
        platform.joinAll();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    std::shared_ptr<OAuthConnection> make(SettingsField f) {
        OAuthPlatform p = platform.make<OAuthPlatform>();
        p.sleep = [this](double s) {
            std::lock_guard lock(m);
            sleeps.push_back(s);
        };
        p.openUrl = [this](const std::string &url) { opened.push_back(url); };
        auto c = OAuthConnection::make("wx", client, std::move(f), std::move(p));
        c->onStatusChange = [this] { ++statusChanges; };
        return c;
    }
    SettingsField field(const char *flow = nullptr) {
        SettingsField f;
        f.key = "gh";
        f.type = "oauth";
        f.provider = "github";
        f.clientId = "cid";
        if (flow)
            f.flow = flow;
        return f;
    }
    void finish(const std::shared_ptr<OAuthConnection> &c) {
        ASSERT_TRUE(platform.pumpUntil([&] { return !c->busy(); }));
        platform.joinAll();
        platform.pump();
    }
    std::vector<double> takeSleeps() {
        std::lock_guard lock(m);
        return std::exchange(sleeps, {});
    }
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    TestPlatform platform;
    std::mutex m;
    std::vector<double> sleeps;
    std::vector<std::string> opened;
    int statusChanges = 0;
};

TEST_F(OAuth, TheAuthorizeRequestCarriesTheFieldsOwnProvider) {
    SettingsField f = field("loopback");
    f.scopes = std::vector<std::string>{"read:user", "repo"};
    f.tokenEndpoint = "https://t.example/token";
    f.userinfoEndpoint = "https://t.example/me";
    Arena a;
    EXPECT_EQ(json::toString(make(f)->authorizeParams(a)),
              R"({"provider":"github","clientId":"cid","scopes":["read:user","repo"],"flow":"loopback",)"
              R"("tokenEndpoint":"https://t.example/token","userinfoEndpoint":"https://t.example/me"})");
    SettingsField bare;
    bare.key = "x";
    EXPECT_EQ(json::toString(make(bare)->authorizeParams(a)), R"({"provider":""})");
}

TEST_F(OAuth, TheDeviceFlowShowsTheCodeAndPollsAtTheProvidersPace) {
    client->data("oauth.authorize", R"({"user_code":"WDJB-MJHT","verification_uri":"https://verify.test/d",)"
                                    R"("expires_in":900,"interval":5})");
    std::atomic<int> polls{0};
    client->on("oauth.poll", [&](const std::string &) -> std::optional<std::string> {
        int n = ++polls;
        const char *status = n == 1 ? "slow_down" : n < 4 ? "pending" : "connected";
        return std::string(R"({"ok":true,"data":{"status":")") + status + "\"}}";
    });
    auto c = make(field());
    c->connect();
    EXPECT_TRUE(c->busy());
    finish(c);
    EXPECT_EQ(opened, std::vector<std::string>{"https://verify.test/d"});
    EXPECT_EQ(takeSleeps(), (std::vector<double>{5, 10, 10, 10})) << "5 s apart, 10 s after slow_down";
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->note(), "");
    EXPECT_EQ(statusChanges, 1);
    auto sent = client->sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].envelope, R"({"id":"oauth","action":"oauth.poll","params":{"provider":"github"}})");
}

TEST_F(OAuth, DevicePollsEndWithTheCodesLifetime) {
    struct Case {
        const char *authorize;
        std::vector<double> pauses;
    } cases[] = {
        // expires_in + 30 s of pauses; the interval is at least 3 s.
        {R"({"user_code":"C","expires_in":10,"interval":1})", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {R"({"user_code":"C","expires_in":0})", {5, 5, 5, 5, 5, 5}},
    };
    client->data("oauth.poll", R"({"status":"pending"})");
    for (const Case &k : cases) {
        client->data("oauth.authorize", k.authorize);
        auto c = make(field());
        c->connect();
        finish(c);
        EXPECT_EQ(takeSleeps(), k.pauses) << k.authorize;
        EXPECT_EQ(c->note(), "Timed out — try again");
        EXPECT_FALSE(c->connected());
    }
    // Without a lifetime: 600 s of pauses, at 5 s.
    client->data("oauth.authorize", R"({"user_code":"C"})");
    auto c = make(field());
    c->connect();
    finish(c);
    EXPECT_EQ(takeSleeps().size(), 120u);
    EXPECT_TRUE(opened.empty()) << "no verification address, no browser";
    EXPECT_EQ(statusChanges, 0) << "no status change after a time-out";
}

TEST_F(OAuth, RefusalsAndOutcomesEndTheAttempt) {
    struct Case {
        std::optional<std::string> authorize;
        std::string poll;
        std::string note;
    } cases[] = {
        {R"({"ok":true,"data":{"user_code":"C","interval":5}})", R"({"status":"denied"})", "denied"},
        {R"({"ok":true,"data":{"user_code":"C","interval":5}})", R"({"status":"expired"})", "expired"},
        {R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"missing clientId"}})", "", "missing clientId"},
        {R"({"ok":true,"data":{}})", "", "authorize failed"},
        {R"({"ok":true,"data":{"authorize_url":"no url here"}})", "", "authorize failed"},
        {std::nullopt, "", "authorize failed"},
    };
    for (const Case &k : cases) {
        client->on("oauth.authorize", [&](const std::string &) { return k.authorize; });
        client->data("oauth.poll", k.poll.empty() ? "{}" : k.poll);
        auto c = make(field());
        c->connect();
        finish(c);
        EXPECT_EQ(c->note(), k.note) << k.authorize.value_or("(no reply)");
        EXPECT_FALSE(c->connected());
        EXPECT_FALSE(c->busy()) << "Connect is enabled again";
    }
    EXPECT_EQ(statusChanges, 0);
}

TEST_F(OAuth, TheLoopbackFlowWatchesTheStatusThenTimesOut) {
    client->data("oauth.authorize", R"({"authorize_url":"http://127.0.0.1:41234/authorize?state=s3cr3t"})");
    client->data("oauth.status", R"({"connected":false})");
    auto c = make(field("loopback"));
    c->connect();
    ASSERT_TRUE(platform.pumpUntil([&] { return !c->note().empty(); }));
    EXPECT_EQ(c->note(), "Opening browser to authorize…");
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:41234/authorize?state=s3cr3t"})
        << "the browser opens before the note changes";
    finish(c);
    EXPECT_EQ(takeSleeps(), std::vector<double>(80, 1.5));
    EXPECT_EQ(c->note(), "Timed out — try again");
    EXPECT_EQ(client->actions().size(), 81u);

    client->data("oauth.status", R"({"connected":true})");
    auto d = make(field("loopback"));
    d->connect();
    finish(d);
    EXPECT_TRUE(d->connected());
    EXPECT_EQ(d->note(), "");
    EXPECT_EQ(statusChanges, 1);
}

TEST_F(OAuth, OnlySafeAddressesOpenInTheBrowser) {
    struct Case {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://github.com/login/device", true}, {"HTTPS://Example.com", true},
        {"http://127.0.0.1:5000/cb", true},        {"http://localhost/x", true},
        {"http://[::1]:80/", true},                {"http://127.1.2.3/", true},
        {"http://example.com/", false},            {"http://127.0.0.1.evil.com/", false},
        {"http://evil.com@127.0.0.1/", true},      {"http://127.0.0.1@evil.com/", false},
        {"file:///etc/passwd", false},             {"javascript:alert(1)", false},
        {"ftp://x/", false},                       {"https://a b/", false},
        {"https://", false},                       {"", false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(browserUrlAllowed(k.url), k.allowed) << k.url;

    testing::LogCapture log;
    client->data("oauth.authorize", R"({"user_code":"C","verification_uri":"file:///etc/passwd","interval":5,)"
                                    R"("expires_in":1})");
    client->data("oauth.poll", R"({"status":"pending"})");
    auto c = make(field());
    c->connect();
    finish(c);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.has("[oauth] not opening an address that is neither https nor http to this machine (file://)"));
    EXPECT_EQ(c->note(), "Timed out — try again") << "the code was shown and polled all the same";
}

TEST_F(OAuth, StatusAndDisconnectFollowTheRuntime) {
    client->data("oauth.status", R"({"connected":true,"expiresAt":0,"account":{"login":"ann"}})");
    auto c = make(field());
    c->refreshStatus();
    ASSERT_TRUE(platform.pumpUntil([&] { return statusChanges == 1; }));
    EXPECT_TRUE(c->connected());
    // The runtime unreachable: Not connected all the same.
    client->on("oauth.logout", [](const std::string &) { return std::nullopt; });
    c->disconnect();
    ASSERT_TRUE(platform.pumpUntil([&] { return statusChanges == 2; }));
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(client->sent().back().envelope, R"({"id":"oauth","action":"oauth.logout","params":{"provider":"github"}})");
    client->data("oauth.status", R"({"connected":"yes"})");
    c->refreshStatus();
    ASSERT_TRUE(platform.pumpUntil([&] { return statusChanges == 3; }));
    EXPECT_FALSE(c->connected());
}

// A row closed mid-poll drops only its view: the flow runs to its end on its own state.
TEST_F(OAuth, AFlowOutlivesItsView) {
    client->data("oauth.authorize", R"({"user_code":"C","interval":5,"expires_in":20})");
    client->data("oauth.poll", R"({"status":"connected"})");
    int redraws = 0;
    {
        auto c = make(field());
        c->changed = [&] { ++redraws; };
        c->connect();
        c->changed = nullptr;
    }
    platform.joinAll();
    platform.pump();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(statusChanges, 1) << "the connection still reports";
}

} // namespace
} // namespace tovra::host
