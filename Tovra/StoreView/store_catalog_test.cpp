#include "Tovra/StoreView/store_catalog.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/StoreView/store_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace tovra::store {
namespace {

using host::testing::FakeClient;

constexpr const char *kIndexRequest = R"({"id":"store","action":"tovra.registry_index","params":{}})";
constexpr const char *kPluginIndexRequest = R"({"id":"store","action":"tovra.registry_index","params":{"kind":"plugins"}})";
constexpr const char *kPluginsList = R"({"id":"store","action":"plugins.list","params":{}})";

std::string ok(const std::string &data) { return R"({"id":"store","ok":true,"data":)" + data + "}"; }

class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useLanguage("en");
        client_ = std::make_shared<FakeClient>();
        client_->reply = [this](const std::string &r) { return answer(r); };
        CatalogPlatform p;
        p.userClient = [this] { return present_ ? client_ : nullptr; };
        p.postToMain = [this](std::function<void()> w) { main_.post(std::move(w)); };
        p.installedChanged = [this] { ++reloads_; };
        catalog_ = StoreCatalog::create(p);
    }

    std::string answer(const std::string &request) {
        std::lock_guard lock(mutex_);
        if (request == kIndexRequest)
            return index_;
        if (request == kPluginIndexRequest)
            return pluginIndex_;
        if (request == kPluginsList)
            return plugins_;
        return action_;
    }

    void refresh() {
        bool done = false;
        catalog_->refresh([&] { done = true; });
        ASSERT_TRUE(main_.runUntil([&] { return done; }));
    }
    bool act(const std::function<void(std::function<void(bool)>)> &start) {
        std::optional<bool> result;
        start([&](bool r) { result = r; });
        EXPECT_TRUE(main_.runUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (auto &a : catalog_->state().apps)
            out.push_back(a.id);
        return out;
    }

    std::mutex mutex_;
    std::string index_ = ok(R"({"tovras":[)"
                            R"({"id":"b","name":"beta","latest":"1","platforms":["apple"]},)"
                            R"({"id":"A1","name":"Alpha","latest":"1","platforms":["linux","apple"]},)"
                            R"({"id":"a2","name":"alpha","latest":"1","platforms":["apple"]},)"
                            R"({"id":"none","name":"aaa","latest":"1"},)"
                            R"({"id":"elsewhere","name":"aaa","latest":"1","platforms":["windows"]}]})");
    std::string pluginIndex_ = ok(R"({"plugins":[{"id":"x","latest":"1.0.0"},{"id":"x","latest":"1.4.0"},{"id":"y","latest":"2.0.0"}]})");
    std::string plugins_ = ok(R"({"plugins":[{"namespace":"x","version":"1.3.9"},{"namespace":"z"}]})");
    std::string action_ = ok(R"({"id":"weather"})");
    bool present_ = true;
    int reloads_ = 0;
    std::shared_ptr<FakeClient> client_;
    testing::TestMainQueue main_;
    std::shared_ptr<StoreCatalog> catalog_;
};

TEST_F(Catalog, RefreshReadsTheRegistryThroughTheRuntime) {
    refresh();
    const auto &s = catalog_->state();
    EXPECT_FALSE(s.loading);
    EXPECT_FALSE(s.error);
    // Case-insensitive and stable: Alpha and alpha keep the index's order; no platforms: dropped.
    EXPECT_EQ(ids(), (std::vector<std::string>{"A1", "a2", "b"}));
    EXPECT_EQ(s.pluginLatest, (std::map<std::string, std::string>{{"x", "1.4.0"}, {"y", "2.0.0"}}));
    EXPECT_EQ(s.installedPluginVersions, (std::map<std::string, std::string>{{"x", "1.3.9"}}));
    EXPECT_EQ(client_->requests, (std::vector<std::string>{kIndexRequest, kPluginIndexRequest, kPluginsList}));
}

TEST_F(Catalog, ARefusalKeepsTheListAndSkipsThePlugins) {
    refresh();
    client_->requests.clear();
    index_ = R"({"id":"store","ok":false,"error":{"code":"REGISTRY_FETCH","message":"registry returned HTTP 404"}})";
    pluginIndex_ = ok(R"({"plugins":[]})");
    refresh();
    EXPECT_EQ(catalog_->state().error, "registry returned HTTP 404");
    EXPECT_EQ(ids().size(), 3u);
    EXPECT_EQ(client_->requests, std::vector<std::string>{kIndexRequest});
    EXPECT_EQ(catalog_->state().pluginLatest.size(), 2u);
}

TEST_F(Catalog, OnlyAStatusOrABadAddressSkipsThePluginRefreshes) {
    struct Case {
        const char *message;
        bool pluginsRefresh;
    };
    const Case cases[] = {
        {"registry returned HTTP 404", false},
        {"registry returned HTTP 500", false},
        {"invalid registry URL", false},
        {"Could not connect to the server.", true},
        {"The request timed out.", true},
        {"The network connection was lost.", true},
        {"The server's response was not an HTTP response.", true},
        {"The registry's catalogue could not be read (not JSON).", true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        client_->requests.clear();
        std::string version = "0." + std::to_string(++round) + ".0";
        index_ = std::string(R"({"id":"store","ok":false,"error":{"code":"REGISTRY_FETCH","message":")") + c.message +
                 "\"}}";
        plugins_ = ok(R"({"plugins":[{"namespace":"z","version":")" + version + "\"}]}");
        refresh();
        EXPECT_EQ(catalog_->state().error, c.message);
        EXPECT_FALSE(catalog_->state().loading);
        if (c.pluginsRefresh) {
            EXPECT_EQ(client_->requests, (std::vector<std::string>{kIndexRequest, kPluginIndexRequest, kPluginsList}));
            EXPECT_EQ(catalog_->state().installedPluginVersions.at("z"), version);
        } else {
            EXPECT_EQ(client_->requests, std::vector<std::string>{kIndexRequest});
            EXPECT_EQ(catalog_->state().installedPluginVersions.count("z"), 0u);
        }
    }
}

// The runtime's "refused" decides, not the message: a message that reads like a status but
// comes from elsewhere lets the plugins refresh, a refusal in other words skips them.
TEST_F(Catalog, TheRuntimesRefusedMemberDecidesOverTheMessage) {
    struct Case {
        const char *message;
        const char *refused;
        bool pluginsRefresh;
    };
    const Case cases[] = {
        {"registry returned HTTP 404", "false", true},
        {"invalid registry URL", "false", true},
        {"The network connection was lost.", "true", false},
        {"registry returned HTTP 503", "true", false},
        {"registry returned HTTP 404", "\"yes\"", false}, // not a boolean: the message is read
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.message) + " refused " + c.refused);
        client_->requests.clear();
        std::string version = "0." + std::to_string(++round) + ".0";
        index_ = std::string(R"({"id":"store","ok":false,"error":{"code":"REGISTRY_FETCH","message":")") + c.message +
                 R"(","refused":)" + c.refused + "}}";
        plugins_ = ok(R"({"plugins":[{"namespace":"z","version":")" + version + "\"}]}");
        refresh();
        EXPECT_EQ(catalog_->state().error, c.message);
        EXPECT_EQ(client_->requests.size(), c.pluginsRefresh ? 3u : 1u);
        EXPECT_EQ(catalog_->state().installedPluginVersions.count("z") && catalog_->state().installedPluginVersions.at("z") == version,
                  c.pluginsRefresh);
    }
}

TEST_F(Catalog, AnUnreadableIndexIsAnErrorAndThePluginsStillRefresh) {
    index_ = ok(R"({"tovras":[{"id":"a"}]})");
    refresh();
    ASSERT_TRUE(catalog_->state().error);
    EXPECT_NE(catalog_->state().error->find("latest"), std::string::npos) << *catalog_->state().error;
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(client_->requests.size(), 3u);
    EXPECT_EQ(catalog_->state().installedPluginVersions.size(), 1u);

    // A malformed plugin answer leaves the earlier values as they were.
    plugins_ = ok(R"({"plugins":[5]})");
    pluginIndex_ = "not json";
    index_ = ok(R"({"tovras":[]})");
    refresh();
    EXPECT_FALSE(catalog_->state().error);
    EXPECT_EQ(catalog_->state().installedPluginVersions.size(), 1u);
    EXPECT_EQ(catalog_->state().pluginLatest.size(), 2u);
}

TEST_F(Catalog, TheLanguageIsReadOnTheMainThreadOnly) {
    // The preference changes on the main thread (a pick in the settings window) while a
    // refresh's worker runs: the worker must not read it.
    std::mutex seenLock;
    std::set<std::thread::id> seen;
    host::L10nPlatform p;
    p.environmentLocale = [&] {
        std::lock_guard hold(seenLock);
        seen.insert(std::this_thread::get_id());
        return std::optional<std::string>("ja");
    };
    p.storedPreference = [] { return std::optional<std::string>(); };
    p.storePreference = [](const std::string &) {};
    p.systemLanguage = [] { return std::string("ja"); };
    p.setProcessLanguages = [](const std::vector<std::string> &) {};
    host::L10n::configure(p);
    refresh();
    testing::useLanguage("en");
    EXPECT_EQ(ids(), (std::vector<std::string>{"A1", "a2", "b"}));
    std::lock_guard hold(seenLock);
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(Catalog, WithoutAUserRuntime) {
    present_ = false;
    refresh();
    EXPECT_EQ(catalog_->state().error, "user runtime not ready");
    EXPECT_FALSE(catalog_->state().loading);
    bool sawInstalling = false;
    catalog_->setOnChange([&] { sawInstalling |= catalog_->state().installing.contains("weather"); });
    EXPECT_FALSE(act([&](auto done) { catalog_->install("weather", "1.2.0", done); }));
    EXPECT_TRUE(sawInstalling);
    EXPECT_TRUE(catalog_->state().installing.empty());
    EXPECT_FALSE(catalog_->state().actionError);
    EXPECT_TRUE(client_->requests.empty());
}

TEST_F(Catalog, ActionsSendTheirEnvelopes) {
    EXPECT_TRUE(act([&](auto done) { catalog_->install("weather", "1.2.0", done); }));
    EXPECT_TRUE(act([&](auto done) { catalog_->uninstall("we\"a\\ther", done); }));
    EXPECT_EQ(client_->requests,
              (std::vector<std::string>{
                  R"({"id":"store","action":"tovra.install_from_registry","params":{"name":"weather","version":"1.2.0"}})",
                  R"({"id":"store","action":"tovra.uninstall","params":{"app_id":"we\"a\\ther"}})"}));
    EXPECT_EQ(reloads_, 2); // the shell reloads the installed list after each success
    action_ = R"({"ok":false,"error":{"code":"INSTALL_DECLINED","message":"user declined or no confirm channel"}})";
    EXPECT_FALSE(act([&](auto done) { catalog_->install("weather", "1.2.0", done); }));
    EXPECT_EQ(reloads_, 2);
    EXPECT_EQ(catalog_->state().actionError, "Couldn't complete the request.\n\nuser declined or no confirm channel");
    catalog_->clearActionError();
    EXPECT_FALSE(catalog_->state().actionError);
}

TEST_F(Catalog, AnUpdateRereadsThePluginsOnlyWhenItSucceeded) {
    client_->requests.clear();
    bool installingAtReread = false;
    client_->reply = [&](const std::string &r) {
        if (r == kPluginsList)
            installingAtReread = true;
        return answer(r);
    };
    EXPECT_TRUE(act([&](auto done) { catalog_->update("weather", done); }));
    EXPECT_EQ(client_->requests, (std::vector<std::string>{
                                     R"({"id":"store","action":"tovra.update","params":{"name":"weather"}})", kPluginsList}));
    EXPECT_TRUE(installingAtReread);
    EXPECT_EQ(catalog_->state().installedPluginVersions.size(), 1u);
    EXPECT_TRUE(catalog_->state().installing.empty());
    client_->requests.clear();
    action_ = R"({"ok":false})";
    EXPECT_FALSE(act([&](auto done) { catalog_->update("weather", done); }));
    EXPECT_EQ(client_->requests.size(), 1u);
}

TEST_F(Catalog, AnInstallIsBusyUntilTheRuntimeAnswers) {
    std::promise<void> release;
    auto released = release.get_future().share();
    client_->reply = [&, released](const std::string &r) {
        released.wait(); // the confirmation dialog is open
        return answer(r);
    };
    std::optional<bool> result;
    catalog_->install("weather", "1.2.0", [&](bool r) { result = r; });
    EXPECT_TRUE(catalog_->state().installing.contains("weather"));
    release.set_value();
    ASSERT_TRUE(main_.runUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(catalog_->state().installing.contains("weather"));
}

// The runtime answers with an index of up to 64 MiB inside its envelope; the store reads every
// index the runtime passes on, not only those that leave room for the envelope.
TEST(CatalogReply, AnIndexAtTheRegistrysSizeLimitIsRead) {
    const std::string head = R"({"tovras":[{"id":"weather","name":"Weather","latest":"1.0.0","description":")";
    const std::string tail = R"(","platforms":["apple"]}]})";
    std::string index = head + std::string((size_t(64) << 20) - head.size() - tail.size(), 'd') + tail;
    auto got = StoreCatalog::catalogueFromReply(R"({"id":"store","ok":true,"data":)" + index + "}",
                                                StoreCatalog::defaultNameKey(), "en");
    ASSERT_TRUE(got.apps) << got.error;
    ASSERT_EQ(got.apps->size(), 1u);
    EXPECT_EQ(got.apps->front().id, "weather");
}

// The order ignores case whatever the process locale: under a POSIX one (every capital before
// every small letter) as under the interface language's own.
TEST(CatalogOrder, CaseIsIgnoredWhateverTheProcessLocale) {
    icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    for (const char *language : {"en", "ja", "zh-Hans", "de"}) {
        testing::useLanguage(language);
        std::vector<StoreApp> apps;
        for (const char *name : {"Zebra", "calc", "Alpha", "beta", "Calendar"}) {
            StoreApp a;
            a.id = name;
            a.name = host::I18nValue(std::string(name));
            a.platforms = std::vector<std::string>{"apple"};
            apps.push_back(a);
        }
        std::vector<std::string> order;
        for (auto &a : StoreCatalog::listed(apps, StoreCatalog::defaultNameKey(), host::L10n::effectiveLanguage()))
            order.push_back(a.id);
        EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "beta", "calc", "Calendar", "Zebra"})) << language;
    }
    icu::Locale::setDefault(before, status);
    testing::useLanguage("en");
}

// Plain ASCII names sort by their bytes' ranks when the language allows it; the order must be
// the collator's own in every language ICU knows (tailorings such as Danish "aa", Czech "ch",
// Lithuanian "y" or Estonian "w" included), and where ranks do not apply they are not used.
TEST(CatalogOrder, RankedAsciiNamesSortAsTheCollatorSortsThem) {
    std::vector<std::string> languages = {"en", "da", "cs", "lt", "et", "es-u-co-trad", "fi", "hu", "sk", "th",
                                          "tr", "ja", "zh-Hans", "ko", "ar", "ru", "fr-CA", "de-u-co-phonebk",
                                          "en-u-kn", "sv", "is", "lv", "pl", "cy", "ha", "haw", "ln"};
    int32_t count = 0;
    const icu::Locale *available = icu::Collator::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        std::string tag = available[i].toLanguageTag<std::string>(status);
        if (U_SUCCESS(status))
            languages.push_back(tag);
    }
    // Names from an alphabet that meets the usual tailorings: doubled letters, digraphs, digits,
    // space and punctuation, both cases.
    const std::string alphabet = "aAbBcChHdDzZsSyYiIkKwWvVlLnNgGjJoOuUeEtTrRxXqQ0123456789 -_.'&()!#/:@+";
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<StoreApp> apps;
    for (int n = 0; n < 400; ++n) {
        std::string name;
        size_t length = 1 + next() % 7;
        for (size_t k = 0; k < length; ++k)
            name += alphabet[(next() >> 8) % alphabet.size()];
        if (n % 5 == 0) // the pairs tailorings care about
            name += std::string("aa ch ll dz cs ij")[(next() >> 8) % 17];
        StoreApp a;
        a.id = "app" + std::to_string(n);
        a.name = host::I18nValue(name);
        a.platforms = std::vector<std::string>{"apple"};
        apps.push_back(a);
    }
    size_t ranked = 0;
    for (const std::string &language : languages) {
        testing::useLanguage(language);
        NameKey key = StoreCatalog::defaultNameKey();
        NameKey collatorOnly{key.of, nullptr};
        ranked += key.asciiRanks != nullptr;
        auto ids = [&](const NameKey &k) {
            std::vector<std::string> out;
            for (auto &a : StoreCatalog::listed(apps, k, language))
                out.push_back(a.id + "=" + a.displayName(language));
            return out;
        };
        EXPECT_EQ(ids(key), ids(collatorOnly)) << language;
    }
    // English and most others have ranks; a letter that a tailoring touches has none.
    EXPECT_GT(ranked, languages.size() / 2);
    testing::useLanguage("da");
    auto danish = StoreCatalog::defaultNameKey().asciiRanks;
    EXPECT_TRUE(!danish || (*danish)['a'] == 0);
    testing::useLanguage("en");
    auto english = StoreCatalog::defaultNameKey().asciiRanks;
    ASSERT_TRUE(english);
    EXPECT_EQ((*english)['a'], (*english)['A']);
    EXPECT_LT((*english)[' '], (*english)['0']);
    EXPECT_LT((*english)['9'], (*english)['a']);
}

TEST(CatalogText, FailedRepliesBecomeTheUsersText) {
    testing::useLanguage("en");
    const std::string incompatible =
        "This tovra isn't compatible with your Tovra version. The author needs to republish it.";
    struct Case {
        std::string reply;
        std::optional<std::string> text;
    } cases[] = {
        {R"({"ok":true,"data":{}})", std::nullopt},
        {R"({"ok":false,"error":{"code":"INSTALL_DECLINED","message":"user declined or no confirm channel"}})",
         "Couldn't complete the request.\n\nuser declined or no confirm channel"},
        {R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"ValidationUi"}})", incompatible},
        {R"({"ok":false,"error":{"code":"UNPACK_FAILED","message":"ValidationUi"}})", incompatible},
        {R"({"ok":false,"error":{"code":"VALIDATION_UI"}})", incompatible},
        {R"({"ok":false,"error":{"code":"REGISTRY_FETCH"}})", "Couldn't complete the request."},
        {"oops ", "Couldn't complete the request.\n\noops"},
        {"", "Couldn't complete the request."},
        {R"({"ok":false})", "Couldn't complete the request.\n\n{\"ok\":false}"},
        {R"({"ok":"true"})", "Couldn't complete the request.\n\n{\"ok\":\"true\"}"},
        {"\xff\xfe", "Couldn't complete the request.\n\nunknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoreCatalog::actionErrorText(c.reply), c.text) << c.reply;
}

} // namespace
} // namespace tovra::store
