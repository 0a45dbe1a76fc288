#include "Tovra/Launcher/launcher_filter.h"
#include "Tovra/Shell/l10n.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

std::vector<TovraEntry> entries(std::initializer_list<std::pair<const char *, const char *>> list) {
    std::vector<TovraEntry> out;
    for (auto [id, name] : list) {
        TovraEntry e;
        e.id = id;
        e.name = name;
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> ids(const std::vector<TovraEntry> &t, const std::vector<size_t> &m) {
    std::vector<std::string> out;
    for (size_t i : m)
        out.push_back(t[i].id);
    return out;
}

TEST(LauncherFilter, MatchesNameOrIdInAnyCaseInRecentOrder) {
    auto t = entries({{"com.weather", "Weather"}, {"com.notes", "Notes"}, {"com.timer", "Egg Timer"},
                      {"dev.ER", "Reader"}, {"x.cafe", "Caf\u00c9 Menu"}});
    TovraMRU none;
    TovraMRU mru({"com.timer", "ghost", "dev.ER", "com.timer"});
    struct Case {
        const char *query;
        const TovraMRU *mru;
        std::vector<std::string> want;
    } cases[] = {
        {"", &none, {"com.weather", "com.notes", "com.timer", "dev.ER", "x.cafe"}},
        {"", &mru, {"com.timer", "dev.ER", "com.weather", "com.notes", "x.cafe"}},
        {"ER", &none, {"com.weather", "com.timer", "dev.ER"}},
        {"eR", &mru, {"com.timer", "dev.ER", "com.weather"}},
        {" timer", &none, {"com.timer"}}, // blanks take part: only "Egg Timer" has one before
        {"timer ", &none, {}},
        {"caf\u00e9", &none, {"x.cafe"}}, // letters beyond ASCII fold too
        {"zzz", &mru, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(t, launcherMatches(t, c.query, *c.mru)), c.want) << "'" << c.query << "'";
}

TEST(LauncherFilter, MatchesTheNameInTheInterfaceLanguage) {
    std::optional<std::string> locale = "ja";
    L10nPlatform p;
    p.environmentLocale = [&locale] { return locale; };
    L10n::configure(std::move(p));
    auto t = entries({{"com.z", "Zeta"}, {"com.plain", "Plain"}});
    t[0].nameI18nJson = R"({"default":"Zeta","ja":"Kappa"})";
    TovraMRU none;
    struct Case {
        const char *locale, *query;
        std::vector<std::string> want;
    } cases[] = {
        {"ja", "kappa", {"com.z"}},
        {"ja", "zeta", {}}, // the plain name is not what the user sees
        {"ja", "com.z", {"com.z"}},
        {"en", "zeta", {"com.z"}},
        {"en", "kappa", {}},
    };
    for (const Case &c : cases) {
        locale = c.locale;
        EXPECT_EQ(ids(t, launcherMatches(t, c.query, none)), c.want) << c.locale << " '" << c.query << "'";
    }
    L10n::configure({});
}

TEST(LauncherModel, ArrowsClampAndReturnOpensTheSelectedOrLastRow) {
    LauncherModel m;
    for (int i = 0; i < 4; ++i)
        m.down(3);
    EXPECT_EQ(m.selected, 2u);
    m.setQuery("a");
    EXPECT_EQ(m.selected, 0u) << "typing returns to the first row";
    m.up();
    EXPECT_EQ(m.selected, 0u);
    m.down(0);
    EXPECT_EQ(m.selected, 0u);
    EXPECT_FALSE(m.activateRow(0));
    m.selected = 7; // the list shrank under the selection
    EXPECT_EQ(m.activateRow(3), 2u);
}

} // namespace
} // namespace tovra::host
