#include "Tovra/AppSettingsSheet/account_menu.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"

#include "core/base/arena.h"

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::TestPlatform;

// Two OAuth fields in "auth" (the first one counts) and one in "settings" (never).
constexpr const char *kManifest = R"({"ok":true,"data":{"manifest":{
  "settings":{"groups":[{"fields":[{"key":"s","type":"oauth","provider":"google"}]}]},
  "auth":{"groups":[{"fields":[{"key":"t","type":"secret"}]},
                    {"fields":[{"key":"gh","type":"oauth","provider":"github"},{"key":"g","type":"oauth","provider":"google"}]}]}}}})";

std::string statusOf(const std::string &data) { return R"({"id":"acct","ok":true,"data":)" + data + "}"; }

struct Menu : ::testing::Test {
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    TestPlatform platform;
    std::shared_ptr<AccountMenuModel> model;
    int changes = 0, signOuts = 0;

    void SetUp() override {
        markMainThread();
        client->on("tovra.getManifest", [](const std::string &) { return std::optional<std::string>(kManifest); });
        model = AccountMenuModel::make("wx", client, platform.make<FormPlatform>());
        model->changed = [this] { ++changes; };
        model->onSignOut = [this] { ++signOuts; };
    }
    void TearDown() override {
        platform.joinAll();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    void status(const std::string &data) { client->data("oauth.status", data); }
    void loadAndWait() {
        int before = changes;
        model->load();
        ASSERT_TRUE(platform.pumpUntil([&] { return changes > before; }));
    }
};

TEST_F(Menu, AGithubAccountShowsItsPictureNameLoginAndProfile) {
    status(R"({"connected":true,"expiresAt":0,"account":{"login":"ann","name":"Ann",)"
           R"("avatar_url":"https://pics.test/ann.png","html_url":"https://git.test/ann"}})");
    loadAndWait();
    const AccountState &s = model->state();
    EXPECT_EQ(s.provider, "github");
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.title(), "Ann");
    EXPECT_EQ(s.login, "ann");
    EXPECT_EQ(s.avatarUrl, "https://pics.test/ann.png");
    EXPECT_EQ(s.profileUrl, "https://git.test/ann");
    auto sent = client->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].envelope, R"({"id":"acct","action":"tovra.getManifest"})");
    EXPECT_EQ(sent[1].envelope, R"({"id":"acct","action":"oauth.status","params":{"provider":"github"}})");
    EXPECT_EQ(sent[1].appId, "wx");
}

TEST(AccountRecord, MembersFallBackInOrderAndOnlyWebPagesAreProfiles) {
    struct Case {
        const char *account;
        std::string title, login;
        std::optional<std::string> picture, profile;
    } cases[] = {
        {R"({"name":"N","email":"e@x","picture":"https://p.test/n"})", "N", "e@x", "https://p.test/n", std::nullopt},
        {R"({"login":"ann"})", "ann", "ann", std::nullopt, std::nullopt},
        {R"({"name":5,"login":"ann","email":"e@x"})", "ann", "ann", std::nullopt, std::nullopt},
        {R"({"name":5,"email":"e@x","avatar_url":7,"picture":"https://p.test/e"})", "e@x", "e@x", "https://p.test/e",
         std::nullopt},
        {R"({"login":"x","html_url":"javascript:alert%281%29"})", "x", "x", std::nullopt, std::nullopt},
        {R"({"login":"x","html_url":"file:///etc/passwd"})", "x", "x", std::nullopt, std::nullopt},
        {R"({"login":"x","html_url":"https://"})", "x", "x", std::nullopt, std::nullopt},
        {R"({"login":"x","html_url":"HTTP://git.test/x"})", "x", "x", std::nullopt, "HTTP://git.test/x"},
        {R"({"login":"x","avatar_url":"not a url"})", "x", "x", std::nullopt, std::nullopt},
        {R"(null)", "", "", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        Arena a;
        std::string data = std::string(R"({"connected":true,"account":)") + c.account + "}";
        auto v = json::parse(a, data);
        ASSERT_TRUE(v);
        AccountState s = accountFromStatus("github", &*v);
        EXPECT_TRUE(s.connected) << c.account;
        EXPECT_EQ(s.title(), c.title) << c.account;
        EXPECT_EQ(s.login, c.login) << c.account;
        EXPECT_EQ(s.avatarUrl, c.picture) << c.account;
        EXPECT_EQ(s.profileUrl, c.profile) << c.account;
    }
    // "connected" of another type is false; no data at all is not connected.
    Arena a;
    auto v = json::parse(a, R"({"connected":"yes","account":{"login":"x"}})");
    EXPECT_FALSE(accountFromStatus("github", &*v).connected);
    EXPECT_FALSE(accountFromStatus("github", nullptr).connected);
}

TEST_F(Menu, NotConnectedOrNothingToAskHidesTheMenuAndKeepsTheRest) {
    status(R"({"connected":true,"account":{"login":"ann"}})");
    loadAndWait();
    ASSERT_TRUE(model->state().connected);
    status(R"({"connected":false})");
    loadAndWait();
    EXPECT_FALSE(model->state().connected);

    // A manifest without an OAuth field: hidden, the last name kept, no status asked.
    status(R"({"connected":true,"account":{"login":"bob"}})");
    loadAndWait();
    client->on("tovra.getManifest", [](const std::string &) {
        return std::optional<std::string>(R"({"ok":true,"data":{"manifest":{"auth":{"groups":[{"fields":[{"key":"o","type":"oauth"}]}]}}}})");
    });
    client->clear();
    loadAndWait();
    EXPECT_FALSE(model->state().connected);
    EXPECT_EQ(model->state().login, "bob");
    EXPECT_EQ(client->actions(), std::vector<std::string>{"tovra.getManifest"});
}

TEST_F(Menu, EachChangeOfConfiguredReloadsButNotTheFirstValue) {
    status(R"({"connected":false})");
    model->setConfigured(false);
    model->setConfigured(false);
    platform.joinAll();
    EXPECT_TRUE(client->sent().empty());
    model->setConfigured(true);
    ASSERT_TRUE(platform.pumpUntil([&] { return changes == 1; }));
    EXPECT_EQ(client->actions(), (std::vector<std::string>{"tovra.getManifest", "oauth.status"}));
}

TEST_F(Menu, SignOutForgetsTheConnectionEvenWhenTheRuntimeIsGone) {
    status(R"({"connected":true,"account":{"login":"ann"}})");
    loadAndWait();
    client->clear(); // oauth.logout has no answer: the runtime is gone
    model->signOut();
    ASSERT_TRUE(platform.pumpUntil([&] { return signOuts == 1; }));
    EXPECT_FALSE(model->state().connected);
    EXPECT_EQ(model->state().login, "ann");
    auto sent = client->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].envelope, R"({"id":"acct","action":"oauth.logout","params":{"provider":"github"}})");
}

TEST_F(Menu, SignOutBeforeAnyProviderDoesNothing) {
    model->signOut();
    platform.joinAll();
    platform.pump();
    EXPECT_EQ(signOuts, 0);
    EXPECT_TRUE(client->sent().empty());
}

} // namespace
} // namespace tovra::host
