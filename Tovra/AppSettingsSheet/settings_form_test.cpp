#include "Tovra/AppSettingsSheet/settings_form.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"

#include <atomic>
#include <future>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::TestPlatform;

constexpr const char *kManifest = R"({"id":"x","ok":true,"data":{"manifest":{"name":{"en":"Weather","default":"Wetter"},
  "auth":{"groups":[{"fields":[{"key":"token","type":"secret","required":true},{"key":"gh","type":"oauth","provider":"github"}]}]},
  "settings":{"groups":[{"title":"Look","fields":[
    {"key":"dark","type":"bool"},
    {"key":"city","default":"Oslo"},
    {"key":"units","type":"select","default":"c","options":[{"value":"c"},{"value":"f"}]},
    {"key":"token","label":"Token label"},
    {"key":"extra","disabledWhen":{"key":"dark","equals":"true"}}]}]}}}})";

class Form : public ::testing::Test {
protected:
    void SetUp() override {
        markMainThread();
        client->on("tovra.getManifest", [](const std::string &) { return std::optional<std::string>(kManifest); });
        client->data("secrets.list", R"({"keys":["token"]})");
        client->on("settings.get", [this](const std::string &env) -> std::optional<std::string> {
            if (env.find(R"("key":"city")") != std::string::npos)
                return R"({"ok":true,"data":{"value":"Bergen"}})";
            if (env.find(R"("key":"units")") != std::string::npos)
                return R"({"ok":true,"data":{"value":5}})"; // written by the tovra's script
            if (env.find(R"("key":"token")") != std::string::npos)
                return R"({"ok":true,"data":{"value":"plain"}})";
            if (env.find(R"("key":"extra")") != std::string::npos)
                return R"({"ok":true,"data":{"value":"earlier"}})";
            return R"({"ok":true,"data":{"value":null}})";
        });
        client->data("settings.set", R"({"ok":true})");
        client->data("secrets.set", R"({"ok":true})");
        client->data("scheduler.run_app", R"({"spawned":1})");
        form = SettingsForm::make("wx", client, platform.make<FormPlatform>());
    }
    void TearDown() override {
        platform.joinAll();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    void load() {
        form->load();
        ASSERT_TRUE(platform.pumpUntil([&] { return !form->loading(); }));
    }
    // Waits for the writes queued so far to be answered and handed back.
    void settle(size_t sent) {
        ASSERT_TRUE(client->waitFor([&](const auto &s) { return s.size() >= sent; }));
        platform.joinAll();
        platform.pump();
    }
    std::vector<std::string> envelopesOf(const std::string &action) {
        std::vector<std::string> out;
        for (const auto &s : client->sent())
            if (s.action == action)
                out.push_back(s.envelope);
        return out;
    }
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    TestPlatform platform;
    std::shared_ptr<SettingsForm> form;
};

FieldRef S(const char *k) { return {"settings", k}; }

TEST_F(Form, LoadsStoredTextsDefaultsAndSecretMarks) {
    load();
    EXPECT_EQ(client->actions(), (std::vector<std::string>{"tovra.getManifest", "settings.get", "settings.get",
                                                           "settings.get", "settings.get", "settings.get",
                                                           "secrets.list", "secrets.get"}))
        << "no request for the OAuth field; the listed secret asked only to tell an empty one";
    EXPECT_EQ(form->resolvedTitle(), "Weather");
    ASSERT_EQ(form->groups().size(), 2u);
    EXPECT_EQ(form->groups()[0].block, "auth");
    EXPECT_EQ(form->groups()[1].fields[0].objectName(), "sheet.settings.dark");
    EXPECT_EQ(form->value(S("city")), "Bergen");
    EXPECT_EQ(form->value(S("units")), "5") << "a number the tovra stored shows as its text, not the default";
    EXPECT_EQ(form->value(S("dark")), std::nullopt);
    EXPECT_TRUE(form->secretSet({"auth", "token"}));
    EXPECT_EQ(form->value({"auth", "token"}), std::nullopt) << "a stored secret never fills its row";
    EXPECT_EQ(form->value(S("token")), "plain") << "the plain field of the same key is its own";
    EXPECT_FALSE(form->secretSet(S("token")));
    // Nothing changed, and every field has a stored value or is a switch or picker: closing
    // writes nothing.
    client->clear();
    form->flush();
    platform.advance(1);
    platform.joinAll();
    EXPECT_TRUE(client->sent().empty());
}

// A secret stored as the empty text (or null) is no secret set; a failed read keeps the list's word.
TEST_F(Form, ASecretStoredEmptyIsNotSet) {
    struct Case {
        std::optional<std::string> reply;
        bool set;
    } cases[] = {{R"({"ok":true,"data":{"value":""}})", false},
                 {R"({"ok":true,"data":{"value":null}})", false},
                 {R"({"ok":true,"data":{"value":"s3cret"}})", true},
                 {std::nullopt, true}};
    for (const Case &c : cases) {
        client->on("secrets.get", [c](const std::string &) { return c.reply; });
        auto f = SettingsForm::make("wx", client, platform.make<FormPlatform>());
        f->load();
        ASSERT_TRUE(platform.pumpUntil([&] { return !f->loading(); }));
        EXPECT_EQ(f->secretSet({"auth", "token"}), c.set) << c.reply.value_or("no reply");
    }
}

TEST_F(Form, ASwitchWritesOnceThenTheJobsRunAfterTheQuiet) {
    load();
    client->clear();
    form->set(S("dark"), "true");
    settle(1);
    EXPECT_EQ(envelopesOf("settings.set"),
              std::vector<std::string>{R"({"id":"set","action":"settings.set","params":{"key":"dark","value":"true"}})"});
    EXPECT_EQ(client->sent()[0].appId, "wx");
    platform.advance(0.39);
    platform.joinAll();
    EXPECT_TRUE(envelopesOf("scheduler.run_app").empty());
    platform.advance(0.01);
    settle(4);
    EXPECT_EQ(envelopesOf("scheduler.run_app"),
              std::vector<std::string>{R"({"id":"ra","action":"scheduler.run_app","params":{"app_id":"wx"}})"});
    for (const auto &s : client->sent())
        if (s.action == "scheduler.run_app")
            EXPECT_EQ(s.appId, "") << "through the verb dispatch";
    // Closing the form does not send it again.
    client->clear();
    form->flush();
    form->flush();
    platform.advance(1);
    platform.joinAll();
    EXPECT_TRUE(client->sent().empty());
}

TEST_F(Form, ABurstLeadsToOneRunAndAMissingSecretToNone) {
    load();
    client->clear();
    form->set(S("dark"), "true");
    platform.advance(0.1);
    form->set(S("units"), "f");
    platform.advance(0.1);
    form->set(S("dark"), "false");
    platform.advance(0.1);
    EXPECT_EQ(platform.pendingTimers(), 1);
    platform.advance(0.4);
    settle(6);
    EXPECT_EQ(envelopesOf("settings.set").size(), 3u);
    EXPECT_EQ(envelopesOf("scheduler.run_app").size(), 1u);

    client->data("secrets.list", R"({"keys":[]})");
    client->clear();
    form->set(S("dark"), "true");
    platform.advance(0.5);
    settle(3);
    EXPECT_EQ(client->actions(), (std::vector<std::string>{"settings.set", "tovra.getManifest", "secrets.list"}))
        << "the required secret is not set: no run";
}

TEST_F(Form, ASecretIsMarkedOnlyWhenStoredAndNeverSentAsASetting) {
    client->data("secrets.list", R"({"keys":[]})");
    load();
    client->clear();
    const FieldRef token{"auth", "token"};
    client->on("secrets.set", [](const std::string &) {
        return std::optional<std::string>(R"({"ok":false,"error":{"code":"INTERNAL","message":"keyring locked"}})");
    });
    form->edit(token, "s3cret");
    form->apply(token);
    settle(1);
    EXPECT_FALSE(form->secretSet(token));
    EXPECT_EQ(form->message(token), "keyring locked");
    EXPECT_EQ(form->value(token), "s3cret") << "kept for another try";
    client->data("secrets.set", R"({"ok":true})");
    form->flush();
    settle(2);
    EXPECT_TRUE(form->secretSet(token));
    EXPECT_EQ(form->message(token), "");
    EXPECT_EQ(form->value(token), std::nullopt) << "the stored secret's text is cleared";
    for (const auto &e : envelopesOf("secrets.set"))
        EXPECT_EQ(e, R"({"id":"set","action":"secrets.set","params":{"key":"token","value":"s3cret"}})");
    EXPECT_TRUE(envelopesOf("settings.set").empty());
    EXPECT_EQ(form->value(S("token")), "plain");
    // An empty secret input keeps the stored one; a flush after the store sends nothing more.
    client->clear();
    form->edit(token, "");
    form->flush();
    platform.advance(1);
    platform.joinAll();
    for (const auto &s : client->sent())
        EXPECT_NE(s.action, "secrets.set");
}

TEST_F(Form, AFailedWriteShowsItsMessageAndIsTriedAgain) {
    load();
    client->clear();
    client->on("settings.set", [](const std::string &) { return std::nullopt; });
    form->edit(S("city"), "Tromsø");
    form->flush();
    settle(1);
    EXPECT_EQ(form->message(S("city")), "Not saved");
    client->data("settings.set", R"({"ok":true})");
    form->flush();
    settle(2);
    EXPECT_EQ(form->message(S("city")), "");
    EXPECT_EQ(envelopesOf("settings.set").size(), 2u);
}

// A load that ends after an edit keeps the edit; only the edited field is written.
TEST_F(Form, AnEditMadeWhileLoadingSurvivesTheLoad) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    client->on("settings.get", [gate](const std::string &) -> std::optional<std::string> {
        gate.wait();
        return R"({"ok":true,"data":{"value":"stored"}})";
    });
    form->load();
    ASSERT_TRUE(client->waitFor([](const auto &s) { return s.size() >= 2; }));
    form->edit(S("city"), "typed");
    release.set_value();
    ASSERT_TRUE(platform.pumpUntil([&] { return !form->loading(); }));
    EXPECT_EQ(form->value(S("city")), "typed");
    EXPECT_EQ(form->value(S("extra")), "stored");
    client->clear();
    form->flush();
    settle(1);
    EXPECT_EQ(envelopesOf("settings.set"),
              std::vector<std::string>{R"({"id":"set","action":"settings.set","params":{"key":"city","value":"typed"}})"});
}

// What the user accepted without touching it is written on the flush: a field without a stored
// value gets the text its row shows. Stored values, values that could not be read, and the
// sheet's switches and pickers stay as they are unless changed.
TEST_F(Form, AFlushWritesTheFieldsThatHaveNoStoredValue) {
    constexpr const char *kFields = R"({"id":"x","ok":true,"data":{"manifest":{
      "auth":{"groups":[{"fields":[{"key":"user"},{"key":"sub","type":"select","options":[{"value":"a"}]},
        {"key":"on","type":"bool"},{"key":"kept"},{"key":"pw","type":"secret"}]}]},
      "settings":{"groups":[{"fields":[
        {"key":"accent","type":"color","default":"#ff8800"},{"key":"notes","type":"textarea"},
        {"key":"zoom","type":"slider","default":"4"},{"key":"count","type":"number","default":"1"},
        {"key":"city","default":"Oslo"},{"key":"lost","default":"x"},{"key":"late","default":"y"},
        {"key":"dark","type":"bool"},{"key":"units","type":"select","default":"c","options":[{"value":"c"}]}]}]}}}})";
    client->on("tovra.getManifest", [=](const std::string &) { return std::optional<std::string>(kFields); });
    client->data("secrets.list", R"({"keys":[]})");
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    client->on("settings.get", [loaded](const std::string &env) -> std::optional<std::string> {
        auto has = [&](const char *k) { return env.find(k) != std::string::npos; };
        if (has(R"("key":"late")") && *loaded)
            return R"({"ok":true,"data":{"value":"the tovra's"}})"; // stored while the form was open
        if (has(R"("key":"zoom")"))
            return R"({"ok":true,"data":{"value":""}})";
        if (has(R"("key":"count")"))
            return R"({"ok":true,"data":{"value":7}})"; // the tovra's own number
        if (has(R"("key":"city")") || has(R"("key":"kept")"))
            return R"({"ok":true,"data":{"value":"Bergen"}})";
        if (has(R"("key":"lost")"))
            return std::nullopt; // unknown: it may well be stored
        if (has(R"("key":"notes")"))
            return R"({"ok":true,"data":{}})";
        return R"({"ok":true,"data":{"value":null}})";
    });
    auto params = [&] {
        std::vector<std::string> out;
        for (const auto &e : envelopesOf("settings.set"))
            out.push_back(e.substr(e.find("\"params\"")));
        return out;
    };
    load();
    EXPECT_EQ(form->value(S("late")), "y");
    *loaded = true;
    client->clear();
    form->flush();
    settle(9);
    EXPECT_EQ(params(), (std::vector<std::string>{
                            R"("params":{"key":"user","value":""}})", R"("params":{"key":"accent","value":"#ff8800"}})",
                            R"("params":{"key":"notes","value":""}})", R"("params":{"key":"zoom","value":"4"}})"}));
    EXPECT_TRUE(envelopesOf("secrets.set").empty());
    client->clear();
    form->flush();
    platform.advance(1);
    platform.joinAll();
    EXPECT_TRUE(envelopesOf("settings.set").empty()) << "once written, a field counts as stored";

    // The login gate's form: its own block, no defaults, every type written on Connect.
    auto gate = SettingsForm::make("wx", client, platform.make<FormPlatform>(), "gate");
    gate->blocks = {"auth"};
    gate->fillDefaults = false;
    gate->writeOnFlushOnly = true;
    gate->runAppAfterWrites = false;
    gate->load();
    ASSERT_TRUE(platform.pumpUntil([&] { return !gate->loading(); }));
    client->clear();
    gate->flush();
    settle(3);
    EXPECT_EQ(params(), (std::vector<std::string>{R"("params":{"key":"user","value":""}})",
                                                  R"("params":{"key":"sub","value":""}})",
                                                  R"("params":{"key":"on","value":""}})"}));
}

TEST_F(Form, ARowIsDisabledByTheOtherFieldsTextAtOnce) {
    load();
    const FormField *extra = form->find(S("extra"));
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(form->isDisabled(*extra));
    form->edit(S("dark"), "true");
    EXPECT_TRUE(form->isDisabled(*extra)) << "before anything is written";
    form->edit(S("dark"), "false");
    EXPECT_FALSE(form->isDisabled(*extra));
    EXPECT_FALSE(form->isDisabled(*form->find(S("city"))));
}

TEST(FormName, TheManifestsNameForTheLanguage) {
    Arena a;
    struct Case {
        const char *name;
        const char *lang;
        std::optional<std::string> want;
    } cases[] = {
        {R"("Plain")", "ja", "Plain"},   {R"("")", "en", ""},
        {R"({"en":"E","default":"D"})", "en", "E"}, {R"({"en":"E","default":"D"})", "ja", "D"},
        {R"({"en":"","b":"B"})", "en", "B"}, {R"({"en":"","default":""})", "en", std::nullopt},
        {"5", "en", std::nullopt},
    };
    for (const Case &c : cases) {
        auto v = json::parse(a, c.name);
        EXPECT_EQ(localizedName(&*v, c.lang), c.want) << c.name;
    }
    EXPECT_EQ(localizedName(nullptr, "en"), std::nullopt);
}

} // namespace
} // namespace tovra::host

namespace tovra::host {
namespace {

TEST(FormWindowKey, ScopeThenAppId) {
    struct Case {
        std::string value, scope, appId;
    } cases[] = {
        {"default\x01wx", "default", "wx"},
        {"wx", "default", "wx"},
        {"", "default", ""},
        {std::string("s\x01"), "default", std::string("s\x01")},
        {"menu\x01wx\x01more", "menu", "wx\x01more"},
        {"\x01wx", "default", "\x01wx"},
    };
    for (const Case &c : cases) {
        ScopedKey k = splitScopedKey(c.value);
        EXPECT_EQ(k.scope, c.scope) << c.value;
        EXPECT_EQ(k.appId, c.appId) << c.value;
    }
}

} // namespace
} // namespace tovra::host
