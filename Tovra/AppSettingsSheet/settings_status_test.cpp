#include "Tovra/AppSettingsSheet/settings_status.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"

#include <future>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;

// The checks block: they run on a thread of their own, as every caller runs them.
template <class F>
auto offMain(F &&f) {
    return std::async(std::launch::async, std::forward<F>(f)).get();
}

std::string manifestWithAuth(const std::string &groups) {
    return R"({"manifest":{"name":"A","auth":{"groups":)" + groups + "}}}";
}

class Status : public ::testing::Test {
protected:
    void SetUp() override { markMainThread(); }
    bool check() {
        return offMain([this] { return AppSettingsStatus::requiredUnconfigured("a", client); });
    }
    FakeSettingsClient client;
};

TEST_F(Status, StopsAtTheFirstUnsetRequiredField) {
    client.data("tovra.getManifest",
                manifestWithAuth(R"([{"fields":[{"key":"opt"},{"key":"k1","required":true},{"key":"k2","required":true}]},)"
                                 R"({"fields":[{"key":"k3","required":true}]}])"));
    client.data("settings.get", R"({"value":null})");
    EXPECT_TRUE(check());
    auto sent = client.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].envelope, R"({"id":"chk","action":"tovra.getManifest"})") << "no params member";
    EXPECT_EQ(sent[0].appId, "a");
    EXPECT_EQ(sent[1].envelope, R"({"id":"chk","action":"settings.get","params":{"key":"k1"}})");
}

TEST_F(Status, WhatCountsAsAStoredValue) {
    client.data("tovra.getManifest", manifestWithAuth(R"([{"fields":[{"key":"k","required":true,"type":"number"}]}])"));
    struct Case {
        std::optional<std::string> reply;
        bool unset;
    } cases[] = {
        {R"({"ok":true,"data":{"value":""}})", true},
        {R"({"ok":true,"data":{"value":null}})", true},
        {R"({"ok":true,"data":{}})", true},
        {R"({"ok":false,"error":{"code":"PERMISSION_DENIED","message":"x"}})", true},
        {std::nullopt, true},
        {"not json", true},
        {R"({"ok":true,"data":{"value":false}})", false},
        {R"({"ok":true,"data":{"value":0}})", false},
        {R"({"ok":true,"data":{"value":"null"}})", false},
        {R"({"ok":true,"data":{"value":"x"}})", false},
        {R"({"ok":true,"data":{"value":[]}})", false},
    };
    for (const Case &c : cases) {
        client.on("settings.get", [&](const std::string &) { return c.reply; });
        EXPECT_EQ(check(), c.unset) << c.reply.value_or("(no reply)");
    }
}

// A manifest that cannot be read, or has no "auth" block, counts as configured; required
// fields in "settings" are never asked for.
TEST_F(Status, NoReadableAuthBlockIsConfigured) {
    const char *manifests[] = {
        R"({"ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"x"}})",
        R"({"ok":true,"data":{"manifest":{"settings":{"groups":[{"fields":[{"key":"s","required":true}]}]}}}})",
        R"({"ok":true,"data":{"manifest":{"auth":{"groups":[]}}}})",
        R"({"ok":true,"data":{"manifest":{"auth":{"groups":[5]}}}})",
        R"({"ok":true,"data":{"manifest":{"auth":{"groups":{}}}}})",
        R"({"ok":true,"data":"manifest"})",
        "[]",
    };
    for (const char *m : manifests) {
        client.clear();
        client.on("tovra.getManifest", [m](const std::string &) { return std::optional<std::string>(m); });
        EXPECT_FALSE(check()) << m;
        EXPECT_EQ(client.actions(), std::vector<std::string>{"tovra.getManifest"}) << m;
    }
    client.clear();
    client.on("tovra.getManifest", [](const std::string &) { return std::nullopt; });
    EXPECT_FALSE(check());
}

// Secrets: their presence comes from one key list, and a listed one is asked only to tell the
// empty text, which is no secret; OAuth from the plugin's status; fields that are not required,
// or have no text key, cost nothing.
TEST_F(Status, SecretsByTheKeyListAndAccountsByTheirStatus) {
    client.data("tovra.getManifest",
                manifestWithAuth(R"([{"fields":[{"key":"t1","type":"secret","required":true},{"key":5,"required":true},)"
                                 R"({"key":"t2","type":"secret","required":true},{"key":"x","required":false},)"
                                 R"({"key":"acct","type":"oauth","required":true}]}])"));
    client.data("secrets.list", R"({"keys":["t1","t2","oauth/github"]})");
    client.data("secrets.get", R"({"value":"s3cret"})");
    client.data("oauth.status", R"({"connected":true,"expiresAt":0,"account":null})");
    EXPECT_FALSE(check());
    auto sent = client.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].envelope, R"({"id":"chk","action":"secrets.list"})");
    EXPECT_EQ(sent[2].envelope, R"({"id":"chk","action":"secrets.get","params":{"key":"t1"}})");
    EXPECT_EQ(sent[3].envelope, R"({"id":"chk","action":"secrets.get","params":{"key":"t2"}})");
    EXPECT_EQ(sent[4].envelope, R"({"id":"chk","action":"oauth.status","params":{"provider":""}})")
        << "no provider sends the empty one";

    // A secret stored as the empty text (or null) is unset; a failed read keeps what the list says.
    struct Case {
        std::optional<std::string> value;
        bool unset;
    } cases[] = {{R"({"value":""})", true}, {R"({"value":null})", true}, {R"({"value":" "})", false},
                 {std::nullopt, false}};
    for (const Case &c : cases) {
        if (c.value)
            client.data("secrets.get", *c.value);
        else
            client.on("secrets.get", [](const std::string &) { return std::nullopt; });
        EXPECT_EQ(check(), c.unset) << c.value.value_or("no answer");
    }
    client.data("secrets.get", R"({"value":"s3cret"})");

    client.data("oauth.status", R"({"connected":"true"})");
    EXPECT_TRUE(check());
    client.data("secrets.list", R"({"keys":["t1"]})");
    client.clear();
    EXPECT_TRUE(check());
    EXPECT_EQ(client.actions(), (std::vector<std::string>{"tovra.getManifest", "secrets.list", "secrets.get"}));
    client.on("secrets.list", [](const std::string &) { return std::nullopt; });
    EXPECT_TRUE(check());
}

TEST_F(Status, TheTovrasOwnSignInFlag) {
    struct Case {
        std::optional<std::string> snapshot;
        bool needs;
    } cases[] = {
        {R"({"state":{"needs_auth":true}})", true},
        {R"({"state":{"needs_auth":false}})", false},
        {R"({"state":{"needs_auth":"true"}})", false},
        {R"({"state":{}})", false},
        {R"({"state":5})", false},
        {R"({"needs_auth":true})", false},
        {"{", false},
        {std::nullopt, false},
    };
    for (const Case &c : cases) {
        client.snapshot = c.snapshot;
        EXPECT_EQ(offMain([this] { return AppSettingsStatus::appNeedsAuth(client); }), c.needs)
            << c.snapshot.value_or("(none)");
    }
    EXPECT_EQ(client.mainThreadCalls(), 0);
}

} // namespace
} // namespace tovra::host
