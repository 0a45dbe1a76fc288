#include "Tovra/Shell/tray_menu_model.h"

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

// One line per item: kind letter, title, shortcut; submenus indented.
std::string render(const std::vector<MenuItem> &items, const std::string &indent = "") {
    std::string out;
    for (const MenuItem &i : items) {
        static const char kinds[] = "tm.w-bSq";
        out += indent + kinds[static_cast<int>(i.kind)] + " " + i.title + (i.shortcut.empty() ? "" : " " + i.shortcut) + "\n";
        out += render(i.children, indent + "  ");
    }
    return out;
}

TEST(TrayMenu, RecentTovrasLeadAndTheRestGoUnderMoreByName) {
    auto tovras = entries({{"a", "delta"}, {"b", "Alpha"}, {"c", "charlie"}, {"d", "Echo"},
                           {"e", "bravo"}, {"f", "Golf"}, {"g", "foxtrot"}, {"h", "hotel"}});
    TovraMRU mru;
    for (const char *id : {"g", "c", "e"}) // e most recent
        mru.record(id);
    EXPECT_EQ(render(buildTrayMenu(true, tovras, mru, "1.2")),
              "t bravo Ctrl+1\n"
              "t charlie Ctrl+2\n"
              "t foxtrot Ctrl+3\n"
              "t delta Ctrl+4\n"
              "t Alpha Ctrl+5\n"
              "m More Tovras\n"
              "  t Echo\n"
              "  t Golf\n"
              "  t hotel\n"
              "- \n"
              "b Browse Tovras…\n"
              "S Settings… Ctrl+,\n"
              "- \n"
              ". Tovra 1.2\n"
              "q Quit Tovra Ctrl+Q\n");
}

TEST(TrayMenu, ExactlyFiveNoneAndNoRuntime) {
    TovraMRU mru;
    auto five = entries({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}});
    std::string m = render(buildTrayMenu(true, five, mru, ""));
    EXPECT_EQ(m.find("More Tovras"), std::string::npos);
    EXPECT_NE(m.find("t E Ctrl+5"), std::string::npos);
    EXPECT_EQ(m.find(". Tovra"), std::string::npos); // no version, the divider before quit stays
    EXPECT_NE(m.find("- \nq Quit Tovra"), std::string::npos);
    EXPECT_EQ(render(buildTrayMenu(true, {}, mru, "")),
              "b Browse Tovras…\n- \nS Settings… Ctrl+,\n- \nq Quit Tovra Ctrl+Q\n");
    EXPECT_EQ(render(buildTrayMenu(false, five, mru, "1.0")), "w Runtime not available\n- \n. Tovra 1.0\nq Quit Tovra Ctrl+Q\n");
}

TEST(TovraMRUList, RecordMovesToFrontKeepsFiftyAndSaves) {
    std::vector<std::string> saved;
    TovraMRU mru({"x", "y", "x"}, [&](const std::vector<std::string> &o) { saved = o; });
    EXPECT_EQ(mru.order(), (std::vector<std::string>{"x", "y"}));
    mru.record("y");
    EXPECT_EQ(saved, (std::vector<std::string>{"y", "x"}));
    for (int i = 0; i < 60; ++i)
        mru.record("id" + std::to_string(i));
    EXPECT_EQ(mru.order().size(), 50u);
    EXPECT_EQ(mru.order().front(), "id59");
    EXPECT_EQ(saved, mru.order());
    TovraMRU empty;
    auto list = entries({{"b", "B"}, {"a", "A"}});
    EXPECT_EQ(empty.sort(list), list);
}

} // namespace
} // namespace tovra::host
