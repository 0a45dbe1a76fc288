#include "Tovra/SettingsView/general_settings.h"

#include "Tovra/Launcher/prefs_test_support.h"
#include "Tovra/Runtime/notification_center.h"
#include "core/packages/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace tovra::host {
namespace {

// Sets environment variables for one test and puts them back.
class Env {
public:
    ~Env() {
        for (auto &[k, v] : saved_)
            v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
    }
    void set(const char *k, const char *v) {
        if (!saved_.count(k)) {
            const char *old = std::getenv(k);
            saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        v ? ::setenv(k, v, 1) : ::unsetenv(k);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(GeneralSettings, VersionLabel) {
    EXPECT_EQ(versionLabel("1.2", "45"), "1.2 (45)");
    EXPECT_EQ(versionLabel("1.2", "1.2"), "1.2");
    EXPECT_EQ(versionLabel(std::nullopt, std::nullopt), "?");
    EXPECT_EQ(versionLabel("1.2", std::nullopt), "1.2 (?)");
    EXPECT_FALSE(hostVersionLabel().empty());
}

TEST(GeneralSettings, TheDataDirectoryIsTheOneTheRuntimeOpens) {
    Env env;
    env.set("HOME", "/home/ann");
    env.set("TOVRA_DATA_DIR", "/srv/data");
    EXPECT_EQ(shownDataDirectory(), "/srv/data");
    env.set("TOVRA_DATA_DIR", ""); // set but empty: the runtime uses the home's
    EXPECT_EQ(shownDataDirectory(), "/home/ann/.tovra");
    env.set("TOVRA_DATA_DIR", nullptr);
    EXPECT_EQ(shownDataDirectory(), "/home/ann/.tovra");
}

TEST(GeneralSettings, TheRegistryIsTheOneInstallsUse) {
    Env env;
    struct Case {
        const char *dir, *url;
        std::string text;
        bool link;
    } cases[] = {
        {"/srv/reg", "https://x.test", "/srv/reg", false},
        {nullptr, "https://x.test", "https://x.test", true},
        {nullptr, "", "", false},
        {nullptr, "not a url", "not a url", false},
        {nullptr, "file:///etc", "file:///etc", false},
        {nullptr, "http://[bad", "http://[bad", false},
        {nullptr, "https://", "https://", false},
        {nullptr, "https://a b.test", "https://a b.test", false},
        {nullptr, "http://127.0.0.1:8080/reg", "http://127.0.0.1:8080/reg", true},
        {nullptr, "https://[::1]/", "https://[::1]/", true},
        {nullptr, nullptr, std::string(packages::registry::kDefaultRegistryUrl), true},
    };
    for (const Case &c : cases) {
        env.set("TOVRA_REGISTRY_DIR", c.dir);
        env.set("TOVRA_REGISTRY", c.url);
        RegistryAddress a = shownRegistryAddress();
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.link, c.link) << c.text;
    }
}

TEST(GeneralSettings, OnlyADifferentLanguageIsStoredAndAnnounced) {
    std::map<std::string, std::string> stored;
    L10nPlatform p;
    p.environmentLocale = [] { return std::nullopt; };
    p.storedPreference = [&]() -> std::optional<std::string> {
        auto it = stored.find("preferredLocale");
        return it == stored.end() ? std::nullopt : std::optional(it->second);
    };
    p.storePreference = [&](const std::string &v) { stored["preferredLocale"] = v; };
    p.systemLanguage = [] { return "en"; };
    p.setProcessLanguages = [](const std::vector<std::string> &) {};
    L10n::configure(std::move(p));
    int posts = 0;
    auto token = NotificationCenter::shared().observe(kLocaleChanged, [&](const Notification &) { ++posts; });

    EXPECT_FALSE(pickLanguage(L10n::current(), LocalePreference::system)); // showing the pane
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(pickLanguage(L10n::current(), LocalePreference::ja));
    EXPECT_EQ(stored["preferredLocale"], "ja");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(L10n::current(), LocalePreference::ja);

    NotificationCenter::shared().remove(token);
    L10n::configure({});
}

using testing::MemoryPrefs;

TEST(GeneralSettings, ClearingTheShortcutRemovesBothNumbersAndAnnouncesIt) {
    MemoryPrefs store;
    HotkeyPreference::write(store, HotkeyValue{49, kModCommand});
    int changed = 0;
    HotkeyPreference::setChangedHandler([&] { ++changed; });
    clearLauncherHotkey(store);
    EXPECT_TRUE(store.values.empty());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(HotkeyPreference::read(store), std::nullopt);
    HotkeyPreference::setChangedHandler(nullptr);
}

} // namespace
} // namespace tovra::host
