#include "Tovra/StoreView/store_presentation.h"

#include "Tovra/StoreView/store_test_support.h"

#include <gtest/gtest.h>

namespace tovra::store {
namespace {

class Presentation : public ::testing::Test {
protected:
    void SetUp() override { testing::useLanguage("en"); }
};

StoreApp bare() {
    StoreApp a;
    a.id = "weather";
    a.latest = "1.2.0";
    return a;
}

TEST_F(Presentation, ActionControlFirstMatchWins) {
    using A = ActionControl;
    struct Case {
        EntryFlags flags;
        A card, viewer;
    } cases[] = {
        {{true, false, true, true}, A::uninstalling, A::installing},
        {{true, true, true, false}, A::installing, A::installing},
        {{true, true, false, false}, A::updateAndOpen, A::updateAndOpen},
        {{true, false, false, false}, A::open, A::open},
        {{false, true, false, false}, A::install, A::install}, // an update without an install: Install
        {{false, false, false, false}, A::install, A::install},
        {{true, false, false, true}, A::uninstalling, A::open},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(actionControl(c.flags), c.card);
        EXPECT_EQ(viewerActionControl(c.flags), c.viewer);
    }
}

TEST_F(Presentation, MetaLine) {
    StoreApp a = bare();
    EXPECT_FALSE(cardMetaLine(a));
    a.keywords = std::vector<std::string>{};
    EXPECT_FALSE(cardMetaLine(a));
    a.keywords = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(cardMetaLine(a), "a \u00b7 b");
    a.author = AuthorValue("Ann");
    EXPECT_EQ(cardMetaLine(a), "by Ann   a \u00b7 b");
    a.keywords.reset();
    a.author = AuthorValue(AuthorObj{"Bo", "bo@x", "https://bo.example"});
    EXPECT_EQ(cardMetaLine(a), "by Bo");
}

TEST_F(Presentation, OnlyWebAddressesBecomeLinks) {
    EXPECT_EQ(authorLink(AuthorValue(AuthorObj{"Bo", std::nullopt, "https://bo.example"})), "https://bo.example");
    EXPECT_FALSE(authorLink(AuthorValue("https://not-a-link-for-a-plain-name")));
    for (std::string bad : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "bo.example", "tovra://open"})
        EXPECT_FALSE(authorLink(AuthorValue(AuthorObj{"Bo", std::nullopt, bad}))) << bad;

    StoreApp a = bare();
    EXPECT_EQ(detailMetaRows(a).size(), 2u);
    a.category = "productivity";
    a.license = "MIT";
    a.homepage = "https://weather.example";
    a.repository = "file:///home/me/src";
    a.keywords = std::vector<std::string>{};
    a.updatedAt = "2024-05-01T10:00:00Z";
    auto rows = detailMetaRows(a);
    std::vector<std::string> labels;
    for (auto &r : rows)
        labels.push_back(r.labelKey);
    EXPECT_EQ(labels, (std::vector<std::string>{"ID", "Version", "Category", "License", "Homepage", "Updated"}));
    EXPECT_TRUE(rows[4].isLink);
    EXPECT_EQ(rows[5].value, "2024-05-01T10:00:00Z");
    EXPECT_EQ(capitalizedWords("productivity"), "Productivity");
    EXPECT_EQ(capitalizedWords("developer-tools"), "Developer-Tools");
    EXPECT_EQ(capitalizedWords("DATA"), "Data");
}

TEST_F(Presentation, ViewerPosition) {
    ViewerPosition one(1, 0);
    EXPECT_FALSE(one.canGoBack());
    EXPECT_FALSE(one.canGoForward());
    EXPECT_FALSE(one.go(1));
    EXPECT_FALSE(one.dragEnded(-200));
    EXPECT_EQ(one.subtitle(), "1 / 1");

    ViewerPosition p(3, 0);
    EXPECT_FALSE(p.go(-1));
    EXPECT_FALSE(p.dragEnded(-60)); // exactly 60: nothing
    EXPECT_TRUE(p.dragEnded(-61));
    EXPECT_EQ(p.subtitle(), "2 / 3");
    EXPECT_TRUE(p.dragEnded(61));
    EXPECT_FALSE(p.dragEnded(61)); // at the first already
    EXPECT_EQ(p.index(), 0u);

    Screenshot s{"u", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(viewerTitle(s), "Screenshot");
    s.caption = "Map";
    EXPECT_EQ(viewerTitle(s), "Map");

    ShotViewerContext x{{s}, 0, "a"}, y{{s}, 0, "b"};
    EXPECT_NE(x, y);
    y.appId = "a";
    EXPECT_EQ(x, y);
}

} // namespace
} // namespace tovra::store
