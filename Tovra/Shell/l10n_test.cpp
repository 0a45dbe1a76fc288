#include "Tovra/Shell/l10n.h"

#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Shell/tovra_entry.h"
#include "core/base/arena.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <map>

namespace tovra::host {
namespace {

using testing::FakeClient;
using testing::TempDir;

// A process with its environment, settings and tables in the test's hands.
struct Fixture {
    std::optional<std::string> env;
    std::map<std::string, std::string> settings;
    std::string systemLang = "en";
    std::vector<std::vector<std::string>> processLanguages;
    TempDir dir;

    Fixture() { configure(); }
    ~Fixture() { L10n::configure({}); }

    void configure() {
        L10nPlatform p;
        p.environmentLocale = [this] { return env; };
        p.storedPreference = [this]() -> std::optional<std::string> {
            auto it = settings.find("preferredLocale");
            return it == settings.end() ? std::nullopt : std::optional(it->second);
        };
        p.storePreference = [this](const std::string &v) { settings["preferredLocale"] = v; };
        p.systemLanguage = [this] { return systemLang; };
        p.setProcessLanguages = [this](const std::vector<std::string> &l) { processLanguages.push_back(l); };
        p.tablesDir = dir.path;
        L10n::configure(std::move(p));
    }
    void table(const std::string &lang, const std::string &json) {
        std::filesystem::create_directories(dir.path + "/" + lang + ".lproj");
        std::ofstream(dir.path + "/" + lang + ".lproj/Localizable.json") << json;
        configure(); // tables are read once per configuration
    }
};

TEST(L10n, EnvironmentOverridesTheStoredChoiceEvenAfterAWrite) {
    Fixture f;
    f.env = "ja";
    f.settings["preferredLocale"] = "zh";
    EXPECT_EQ(L10n::current(), LocalePreference::ja);
    int posts = 0;
    uint64_t token = NotificationCenter::shared().observe(kLocaleChanged, [&](const Notification &) { ++posts; });
    L10n::setCurrent(LocalePreference::en);
    NotificationCenter::shared().remove(token);
    EXPECT_EQ(f.settings["preferredLocale"], "en");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(L10n::current(), LocalePreference::ja);

    // Upper case, empty or unknown values are no preference at all.
    for (const char *bad : {"JA", "", "fr", "system "}) {
        f.env = bad;
        f.settings["preferredLocale"] = "zh";
        EXPECT_EQ(L10n::current(), LocalePreference::zh) << bad;
        f.settings["preferredLocale"] = bad;
        EXPECT_EQ(L10n::current(), LocalePreference::system) << bad;
    }
}

TEST(L10n, ProcessLanguageFollowsTheChoice) {
    Fixture f;
    L10n::setCurrent(LocalePreference::zh);
    L10n::setCurrent(LocalePreference::ja);
    L10n::setCurrent(LocalePreference::en);
    L10n::setCurrent(LocalePreference::system);
    std::vector<std::vector<std::string>> want = {{"zh-Hans"}, {"ja"}, {"en"}, {}};
    EXPECT_EQ(f.processLanguages, want);
}

TEST(L10n, EffectiveLanguage) {
    Fixture f;
    f.systemLang = "fr";
    EXPECT_EQ(L10n::effective(LocalePreference::system), "fr");
    f.systemLang = "";
    EXPECT_EQ(L10n::effective(LocalePreference::system), "en");
    EXPECT_EQ(L10n::effective(LocalePreference::zh), "zh");
    for (LocalePreference p : kLocalePreferences)
        EXPECT_EQ(localePreferenceFromRaw(rawValue(p)), p);
}

TEST(L10n, TextsComeFromTheLanguageTableElseEnglishElseTheKey) {
    Fixture f;
    f.table("en", R"j({"Quit Tovra":"Quit Tovra","Only English":"Only English (en)"})j");
    f.table("ja", R"({"Quit Tovra":"Tovra を終了","Blank":"","Number":5})");
    f.env = "ja";
    EXPECT_EQ(L10n::t("Quit Tovra"), "Tovra を終了");
    EXPECT_EQ(L10n::t("Missing"), "Missing");      // a key missing from a table is the key
    EXPECT_EQ(L10n::t("Only English"), "Only English");
    EXPECT_EQ(L10n::t("Blank"), "Blank");          // empty: the English table, then the key
    EXPECT_EQ(L10n::t("Number"), "Number");

    // A language without a table falls back to the English one.
    f.env.reset();
    f.systemLang = "fr";
    EXPECT_EQ(L10n::t("Only English"), "Only English (en)");
    EXPECT_EQ(L10n::t("Quit Tovra"), "Quit Tovra");
}

TEST(L10n, BrokenOrHugeTablesAreMissing) {
    Fixture f;
    f.table("en", R"({"A":"English A"})");
    f.table("zh", R"(["not", "an object"])");
    f.table("ja", std::string(L10n::kMaxTableBytes + 10, ' ') + R"({"A":"ja A"})");
    std::filesystem::create_directories(f.dir.path + "/fr.lproj");
    ASSERT_EQ(::mkfifo((f.dir.path + "/fr.lproj/Localizable.json").c_str(), 0600), 0);
    testing::LogCapture log;
    f.env = "zh";
    EXPECT_EQ(L10n::t("A"), "English A");
    f.env = "ja";
    EXPECT_EQ(L10n::t("A"), "English A");
    f.env.reset();
    f.systemLang = "fr"; // a pipe where the table should be: passed over, not waited on
    EXPECT_EQ(L10n::t("A"), "English A");
    EXPECT_TRUE(log.has("larger than 1 MiB"));
    EXPECT_TRUE(log.has("not a JSON object"));
    EXPECT_TRUE(log.has("not a regular file"));
}

TEST(L10n, Resolve) {
    Fixture f;
    Arena arena;
    auto v = [&](const char *text) { return *json::parse(arena, text); };
    json::Value notes = v(R"({"default":"Notes","zh":"笔记"})");
    f.env = "zh";
    EXPECT_EQ(L10n::resolve(&notes, "fb"), "笔记");
    f.env = "ja";
    EXPECT_EQ(L10n::resolve(&notes, "fb"), "Notes");
    EXPECT_EQ(L10n::resolve(&notes, "fb", "zh"), "笔记");
    EXPECT_EQ(L10n::resolve(&notes, "fb", ""), "Notes"); // "" is the interface language

    struct Case {
        const char *value;
        const char *want;
    } cases[] = {
        {R"({"zh":""})", "fb"},
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"({"fr":"","de":5,"es":"Notas"})", "Notas"}, // any non-empty entry
        {R"({"ja":"メモ","default":""})", "メモ"},
        {"5", "fb"},
        {"[]", "fb"},
        {"null", "fb"},
    };
    for (const Case &c : cases) {
        json::Value value = v(c.value);
        EXPECT_EQ(L10n::resolve(&value, "fb"), c.want) << c.value;
    }
    EXPECT_EQ(L10n::resolve(nullptr, "fb"), "fb");
    EXPECT_EQ(L10n::resolve(I18nValue(I18nValue::Map{{"default", "Notes"}, {"ja", "メモ"}}), "fb"), "メモ");
    EXPECT_EQ(L10n::resolve(I18nValue(), "fb"), "fb");
}

TEST(I18nValue, DecodeEncodeAndCompare) {
    auto text = I18nValue::decodeJson(R"("Notes")");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->encode(), R"("Notes")");
    auto map = I18nValue::decodeJson(R"({"default":"Notes","zh":"笔记"})");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->encode(), R"({"default":"Notes","zh":"笔记"})");
    auto reordered = I18nValue::decodeJson(R"({"zh":"笔记","default":"Notes"})");
    EXPECT_EQ(*map, *reordered);
    EXPECT_EQ(map->hash(), reordered->hash());
    EXPECT_NE(*map, *text);
    EXPECT_EQ(I18nValue(), I18nValue());
    EXPECT_EQ(I18nValue().encode(), "null");
    for (const char *bad : {R"({"default":"Notes","n":1})", "5", "[]", "null", "not json"}) {
        auto r = I18nValue::decodeJson(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "expected string or {default, <lang>, ...} dict");
    }
}

TEST(TovraEntry, DisplayNameStyleAndSize) {
    Fixture f;
    Arena arena;
    auto entry = [&](const char *text) { return *TovraEntry::decode(*json::parse(arena, text)); };
    f.env = "ja";
    EXPECT_EQ(entry(R"({"id":"n","name":"Notes","name_i18n":{"zh":"笔记"}})").displayName(), "笔记");
    EXPECT_EQ(entry(R"({"id":"n","name":"Notes","name_i18n":{"zh":""}})").displayName(), "Notes");
    EXPECT_EQ(entry(R"({"id":"n","name":"Notes","name_i18n":{"ja":"メモ","zh":"笔记"}})").displayName("zh"), "笔记");
    EXPECT_EQ(entry(R"({"id":"n","name":"Notes"})").displayName(), "Notes");

    struct Case {
        const char *json;
        WindowStyle style;
        TovraEntry::Size size;
    } cases[] = {
        {R"({"id":"a","name":"A","ui":{"type":"Tray"},"window_style":"desktop"})", WindowStyle::tray, {360, 320}},
        {R"({"id":"a","name":"A","window_style":"Desktop"})", WindowStyle::phone, {393, 852}},
        {R"({"id":"a","name":"A","window_style":"desktop","window_width":500})", WindowStyle::desktop, {500, 640}},
        {R"({"id":"a","name":"A","window_style":"tray","window_height":90})", WindowStyle::tray, {360, 90}},
        {R"({"id":"a","name":"A","ui":{"type":"Page"}})", WindowStyle::phone, {393, 852}},
    };
    for (const Case &c : cases) {
        TovraEntry e = entry(c.json);
        EXPECT_EQ(e.style(), c.style) << c.json;
        EXPECT_EQ(e.preferredSize(), c.size) << c.json;
    }
}

TEST(L10n, PushLocaleSendsTheEffectiveLanguageOffTheCallersThread) {
    Fixture f;
    f.env = "zh";
    auto client = std::make_shared<FakeClient>();
    L10n::pushLocale(client);
    L10n::pushLocale(nullptr); // nothing to send to
    auto sent = client->waitDispatched(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "system");
    EXPECT_EQ(sent[0].second, R"({"id":"loc","action":"runtime.set_locale","params":{"locale":"zh"}})");
}

TEST(ResolveRenderer, ReadsTheRendererOfTheReplyData) {
    FakeClient client;
    struct Case {
        const char *reply;
        std::optional<std::string> want;
    } cases[] = {
        {R"({"id":"rr","ok":true,"data":{"renderer":"native"}})", "native"},
        {R"({"id":"rr","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"x"}})", std::nullopt},
        {R"({"ok":true,"data":{"renderer":5}})", std::nullopt},
        {R"({"ok":true,"data":"web"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases) {
        client.reply = [&](const std::string &) { return std::string(c.reply); };
        EXPECT_EQ(resolveRenderer(client, "notes"), c.want) << c.reply;
    }
    EXPECT_EQ(client.requests[0], R"({"id":"rr","action":"tovra.resolve_renderer","params":{"app_id":"notes","platform":"linux"}})");
    // An id that is no plain id stays inside its string.
    client.requests.clear();
    (void)resolveRenderer(client, R"(x","app_id":"other)");
    EXPECT_EQ(client.requests[0],
              R"({"id":"rr","action":"tovra.resolve_renderer","params":{"app_id":"x\",\"app_id\":\"other","platform":"linux"}})");
}

} // namespace
} // namespace tovra::host
