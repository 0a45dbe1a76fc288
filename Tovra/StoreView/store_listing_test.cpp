#include "Tovra/StoreView/store_listing.h"

#include "Tovra/StoreView/store_test_support.h"

#include <gtest/gtest.h>

namespace tovra::store {
namespace {

using host::TovraEntry;
using testing::installed;

StoreApp entry(std::string id, std::optional<std::string> category, std::string latest = "1.0.0") {
    StoreApp a;
    a.id = std::move(id);
    a.category = std::move(category);
    a.latest = std::move(latest);
    return a;
}

std::vector<std::string> ids(const std::vector<const StoreApp *> &apps) {
    std::vector<std::string> out;
    for (auto *a : apps)
        out.push_back(a->id);
    return out;
}

TEST(StoreListing, UpdateAvailable) {
    StoreCatalog::State s;
    s.apps = {entry("w", "data", "1.10.0"), entry("p", "data", "2.0.0")};
    s.pluginLatest = {{"x", "1.4.0"}};
    using Req = std::vector<TovraEntry::PluginRequire>;
    using Plugins = std::map<std::string, std::string>;
    struct Case {
        const char *what;
        TovraEntry have;
        std::map<std::string, std::string> plugins;
        bool update;
    } cases[] = {
        {"older tovra", installed("w", "1.2.0"), {}, true},
        {"at latest, plugin x older", installed("p", "2.0.0", Req{{"x", "^1.0.0"}}), Plugins{{"x", "1.3.9"}}, true},
        {"at latest, plugin x absent", installed("p", "2.0.0", Req{{"x", "^1.0.0"}}), {}, true},
        {"at latest, range excludes", installed("p", "2.0.0", Req{{"x", "^2.0.0"}}), {}, false},
        {"at latest, x current", installed("p", "2.0.0", Req{{"x", "^1.0.0"}}), Plugins{{"x", "1.4.0"}}, false},
        {"plugin not in the index", installed("p", "2.0.0", Req{{"q", std::nullopt}}), {}, false},
        {"no version, no requires", installed("p", std::nullopt), {}, false},
        {"newer than latest", installed("w", "2.0.0"), {}, false},
        {"not installed", installed("other", "0.1.0"), {}, false},
    };
    for (const auto &c : cases) {
        s.installedPluginVersions = c.plugins;
        std::vector<TovraEntry> list{c.have};
        StoreListing l(s, list);
        bool any = l.updateAvailable(s.apps[0]) || l.updateAvailable(s.apps[1]);
        EXPECT_EQ(any, c.update) << c.what;
    }
}

TEST(StoreListing, FirstInstalledEntryOfAnIdDecides) {
    StoreCatalog::State s;
    s.apps = {entry("w", std::nullopt, "1.5.0")};
    std::vector<TovraEntry> list{installed("w", "1.5.0"), installed("w", "1.0.0")};
    EXPECT_FALSE(StoreListing(s, list).updateAvailable(s.apps[0]));
}

TEST(StoreListing, SidebarCountsAndFilters) {
    testing::useLanguage("en");
    StoreCatalog::State s;
    s.apps = {entry("m", "media"), entry("d", "data"), entry("n", std::nullopt), entry("t", "Tools")};
    s.apps[1].name = I18nValue(std::string("Database Browser"));
    std::vector<TovraEntry> none;
    StoreListing plain(s, none);
    std::vector<CategoryFilter> rows{CategoryFilter::all(), CategoryFilter::category("Tools"),
                                     CategoryFilter::category("data"), CategoryFilter::category("media"),
                                     CategoryFilter::category("other")};
    EXPECT_EQ(plain.sidebar(), rows);

    std::vector<TovraEntry> list{installed("d", "1.0.0"), installed("not-listed", "1.0.0")};
    StoreListing l(s, list);
    rows.insert(rows.begin() + 1, CategoryFilter::installed());
    EXPECT_EQ(l.sidebar(), rows);
    EXPECT_EQ(l.count(CategoryFilter::all()), 4u);
    EXPECT_EQ(l.count(CategoryFilter::installed()), 1u);
    EXPECT_EQ(l.count(CategoryFilter::category("other")), 1u);
    EXPECT_EQ(l.count(CategoryFilter::category("games")), 0u);

    EXPECT_EQ(ids(l.filtered(CategoryFilter::all(), "")), (std::vector<std::string>{"m", "d", "n", "t"}));
    EXPECT_EQ(ids(l.filtered(CategoryFilter::installed(), "")), std::vector<std::string>{"d"});
    EXPECT_EQ(ids(l.filtered(CategoryFilter::category("other"), "")), std::vector<std::string>{"n"});
    EXPECT_EQ(ids(l.filtered(CategoryFilter::all(), "BROWSER")), std::vector<std::string>{"d"});
    EXPECT_TRUE(l.filtered(CategoryFilter::category("media"), "browser").empty());
    SearchIndex index;
    index.rebuild(s.apps);
    EXPECT_EQ(ids(l.filtered(CategoryFilter::all(), "BROWSER", &index)), std::vector<std::string>{"d"});
}

} // namespace
} // namespace tovra::store
