#include "Tovra/AppSettingsSheet/login_gate.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"

#include <algorithm>
#include <map>
#include <set>
#include <mutex>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::TestPlatform;

// A runtime that stores what it is sent: settings by key, secrets by key (listed, never read).
struct Store {
    std::mutex m;
    std::map<std::string, std::string> settings, secrets;
    std::set<std::string> unreadable; // settings.get fails for these
    std::string manifest;
};

std::string member(const std::string &env, const std::string &name) {
    Arena a;
    auto v = json::parse(a, env);
    const json::Value *p = v ? v->findObject("params") : nullptr;
    const json::Value *m = p ? p->findString(name) : nullptr;
    return m ? std::string(m->asString()) : "";
}

struct Gate : ::testing::Test {
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    TestPlatform platform;
    Store store;
    std::shared_ptr<LoginGate> gate;
    int configured = 0, changes = 0;

    void SetUp() override { markMainThread(); }
    void TearDown() override {
        platform.joinAll();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    void open(const std::string &authFields, const std::string &extra = "") {
        store.manifest = R"({"ok":true,"data":{"manifest":{"auth":{"groups":[{"help":"Sign in first.","fields":[)" +
                         authFields + R"(]}]})" + extra + "}}}";
        client->on("tovra.getManifest", [this](const std::string &) {
            std::lock_guard lock(store.m);
            return std::optional(store.manifest);
        });
        client->on("settings.get", [this](const std::string &env) -> std::optional<std::string> {
            std::lock_guard lock(store.m);
            std::string key = member(env, "key");
            if (store.unreadable.count(key))
                return R"({"ok":false,"error":{"code":"INTERNAL","message":"db"}})";
            auto it = store.settings.find(key);
            std::string v = it == store.settings.end() ? "null" : it->second;
            return R"({"ok":true,"data":{"value":)" + v + "}}";
        });
        client->on("settings.set", [this](const std::string &env) {
            std::lock_guard lock(store.m);
            store.settings[member(env, "key")] = "\"" + member(env, "value") + "\"";
            return std::optional<std::string>(R"({"ok":true,"data":{"ok":true}})");
        });
        client->on("secrets.set", [this](const std::string &env) {
            std::lock_guard lock(store.m);
            store.secrets[member(env, "key")] = member(env, "value");
            return std::optional<std::string>(R"({"ok":true,"data":{"ok":true}})");
        });
        client->on("secrets.list", [this](const std::string &) {
            std::lock_guard lock(store.m);
            std::string keys;
            for (auto &[k, v] : store.secrets)
                keys += (keys.empty() ? "\"" : ",\"") + k + "\"";
            return std::optional<std::string>(R"({"ok":true,"data":{"keys":[)" + keys + "]}}");
        });
        client->data("scheduler.run_app", R"({"spawned":1})");
        gate = LoginGate::make("wx", client, platform.make<FormPlatform>(), [this] { ++configured; });
        gate->changed = [this] { ++changes; };
        gate->load();
        ASSERT_TRUE(platform.pumpUntil([&] { return !gate->loading(); }));
    }
    void connect() {
        gate->save();
        ASSERT_TRUE(gate->saving());
        ASSERT_TRUE(platform.pumpUntil([&] { return !gate->saving(); }));
    }
    int count(const std::string &action) {
        int n = 0;
        for (const auto &s : client->sent())
            n += s.action == action;
        return n;
    }
    std::string text(const std::string &key) { return gate->form()->value({"auth", key}).value_or("<none>"); }
};

TEST_F(Gate, AnUntouchedRequiredSwitchIsSavedEmptyAndAsksForIt) {
    open(R"({"key":"region","type":"bool","required":true})");
    EXPECT_TRUE(gate->hasFormFields());
    connect();
    EXPECT_EQ(count("settings.set"), 1);
    EXPECT_EQ(store.settings["region"], "\"\"") << "never stored: the empty text, not false";
    EXPECT_EQ(count("scheduler.run_app"), 0);
    EXPECT_EQ(gate->error(), "Please fill all required fields");
    EXPECT_EQ(configured, 0);
}

TEST_F(Gate, ValuesStoredElsewhereAreKeptAndOneConnectStartsTheJobsOnce) {
    store.settings["user"] = "\"bob\"";
    store.secrets["token"] = "s3cret";
    store.settings["count"] = "5"; // a number: shown as its text, not overwritten
    store.unreadable.insert("city");
    open(R"({"key":"user","required":true},{"key":"token","type":"secret","required":true},)"
         R"({"key":"count"},{"key":"city","default":"Oslo"})",
         R"(,"settings":{"groups":[{"fields":[{"key":"dark","type":"bool"}]}]})");
    EXPECT_EQ(text("user"), "bob");
    EXPECT_EQ(text("token"), "<none>"); // never read back
    EXPECT_EQ(text("count"), "5");
    EXPECT_EQ(text("city"), "<none>"); // neither the failed read nor the default
    EXPECT_EQ(gate->form()->find({"settings", "dark"}), nullptr);
    EXPECT_EQ(gate->helpText(), "Sign in first.");
    connect();
    EXPECT_EQ(count("settings.set"), 0);
    EXPECT_EQ(count("secrets.set"), 0);
    EXPECT_EQ(store.settings["user"], "\"bob\"");
    EXPECT_EQ(store.settings["count"], "5");
    EXPECT_EQ(count("scheduler.run_app"), 1);
    EXPECT_EQ(configured, 1);
    EXPECT_TRUE(gate->error().empty());
    for (const auto &s : client->sent())
        if (s.action == "scheduler.run_app") {
            EXPECT_EQ(s.envelope, R"({"id":"gate","action":"scheduler.run_app","params":{"app_id":"wx"}})");
            EXPECT_EQ(s.appId, ""); // the verb dispatch
        }
}

TEST_F(Gate, EditedAndUnstoredFieldsAreWrittenAtConnectAndAnEmptySecretKeepsTheStoredOne) {
    store.secrets["token"] = "old";
    open(R"({"key":"user","required":true},{"key":"token","type":"secret","required":true},)"
         R"({"key":"note","type":"textarea"},{"key":"api","type":"secret"},{"key":"hue","type":"color"})");
    gate->form()->set({"auth", "user"}, "ann"); // a change: not written before Connect
    gate->form()->edit({"auth", "api"}, "k-123");
    gate->form()->edit({"auth", "hue"}, "not a colour");
    platform.joinAll();
    EXPECT_EQ(count("settings.set"), 0);
    connect();
    EXPECT_EQ(store.settings["user"], "\"ann\"");
    EXPECT_EQ(store.settings["hue"], "\"not a colour\""); // edited as plain text
    EXPECT_EQ(store.settings["note"], "\"\"") << "never stored: written as the empty text";
    EXPECT_EQ(store.secrets["token"], "old");
    EXPECT_EQ(store.secrets["api"], "k-123");
    EXPECT_EQ(text("api"), "<none>"); // a stored secret's text leaves the form
    EXPECT_EQ(configured, 1);
    // The writes come before the check that follows them.
    auto actions = client->actions();
    auto lastWrite = std::find(actions.rbegin(), actions.rend(), "secrets.set");
    auto run = std::find(actions.begin(), actions.end(), "scheduler.run_app");
    EXPECT_LT(std::distance(actions.begin(), lastWrite.base()), std::distance(actions.begin(), run));
}

TEST_F(Gate, AnErrorStaysAfterALaterSuccess) {
    open(R"({"key":"user","required":true})");
    connect();
    EXPECT_EQ(gate->error(), "Please fill all required fields");
    gate->form()->edit({"auth", "user"}, "ann");
    connect();
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(gate->error(), "Please fill all required fields");
}

TEST_F(Gate, OAuthOnlyGatesHaveNoConnectAndStartTheJobsOncePerShowing) {
    client->data("oauth.status", R"({"connected":true})");
    open(R"({"key":"gh","type":"oauth","provider":"github"},{"key":"g","type":"oauth","provider":"google"})");
    EXPECT_FALSE(gate->hasFormFields());
    gate->recheck();
    gate->recheck();
    ASSERT_TRUE(platform.pumpUntil([&] { return configured == 2; }));
    platform.joinAll();
    platform.pump();
    EXPECT_EQ(count("scheduler.run_app"), 1);
}

TEST_F(Gate, ARecheckWithSomethingMissingChangesNothing) {
    open(R"({"key":"user","required":true},{"key":"gh","type":"oauth","provider":"github"})");
    int before = changes;
    gate->recheck();
    platform.joinAll();
    platform.pump();
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(count("scheduler.run_app"), 0);
}

TEST_F(Gate, ShownForNeedsAuthAloneConnectStartsTheJobs) {
    store.settings["user"] = "\"bob\"";
    open(R"({"key":"user","required":true})");
    connect();
    connect(); // every press starts them again; the window decides whether the gate stays
    EXPECT_EQ(count("scheduler.run_app"), 2);
    EXPECT_EQ(configured, 2);
    EXPECT_EQ(count("settings.set"), 0);
}

} // namespace
} // namespace tovra::host
