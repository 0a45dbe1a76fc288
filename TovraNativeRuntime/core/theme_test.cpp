#include "TovraNativeRuntime/core/theme.h"

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

TEST(Theme, TokensAndNames) {
    EXPECT_TRUE(TvTheme::token("surface-2"));
    EXPECT_FALSE(TvTheme::token("surface2"));
    EXPECT_FALSE(TvTheme::token("Surface"));
    for (auto name : {"bg", "surface", "surface-2", "fg", "fg-muted", "fg-subtle", "border", "accent", "secondary",
                      "success", "warning", "danger", "info"})
        EXPECT_TRUE(TvTheme::token(name)) << name;
    EXPECT_EQ(resolveColor(std::nullopt, "systemGray3", Appearance::light), (Rgba{0.65, 0.65, 0.65, 1}));
    EXPECT_EQ(resolveColor(std::nullopt, "systemGray3", Appearance::dark), (Rgba{0.65, 0.65, 0.65, 1}));
    EXPECT_EQ(resolveColor(std::nullopt, "secondary", Appearance::light), (Rgba{0.42, 0.447, 0.502, 1}));
    EXPECT_EQ(resolveColor(std::nullopt, "secondary", Appearance::dark), (Rgba{0.612, 0.639, 0.686, 1}));
    EXPECT_EQ(resolveColor(std::nullopt, "danger", Appearance::dark), resolveColor(std::nullopt, "systemRed", Appearance::dark));
    EXPECT_NE(resolveColor(std::nullopt, "fg", Appearance::dark), resolveColor(std::nullopt, "fg", Appearance::light));
}

TEST(Theme, ANameThatResolvesWinsElseTheChannels) {
    TovraColor red{255, 0, 0, 51};
    EXPECT_EQ(resolveColor(red, "primary", Appearance::light), (Rgba{1, 0, 0, 0.2}));
    EXPECT_FALSE(resolveColor(std::nullopt, "primary", Appearance::light));
    EXPECT_EQ(resolveColor(red, "systemBlue", Appearance::light), systemColorByName("systemBlue")->light);
    EXPECT_FALSE(resolveColor(std::nullopt, std::nullopt, Appearance::dark));
    EXPECT_FALSE(systemColorByName("windowBackgroundColor")) << "only the listed system names";
}

TEST(Theme, TheDesktopPaletteReplacesTheFixedValues) {
    DynamicColor old = *systemColorByName("systemGreen");
    DynamicColor mint{{0.1, 0.9, 0.5, 1}, {0.2, 0.8, 0.6, 1}};
    ASSERT_TRUE(setSystemColour("systemGreen", mint));
    EXPECT_EQ(resolveColor(std::nullopt, "success", Appearance::dark), mint.dark);
    setSystemColour("systemGreen", old);
    EXPECT_FALSE(setSystemColour("nope", mint));
}

TEST(Theme, Gradients) {
    TovraColor a{255, 0, 0, 255}, b{0, 0, 255, 255};
    struct Case {
        std::string dir;
        Point start, end;
    } cases[] = {
        {"t", {0.5, 1}, {0.5, 0}}, {"tr", {0, 1}, {1, 0}}, {"r", {0, 0.5}, {1, 0.5}}, {"br", {0, 0}, {1, 1}},
        {"b", {0.5, 0}, {0.5, 1}}, {"bl", {1, 0}, {0, 1}}, {"l", {1, 0.5}, {0, 0.5}}, {"tl", {1, 1}, {0, 0}},
        {"diagonal", {0, 0.5}, {1, 0.5}},
    };
    for (const auto &c : cases) {
        auto g = linearGradient({c.dir, a, std::nullopt, b});
        ASSERT_TRUE(g);
        EXPECT_EQ(g->colors.size(), 2u);
        EXPECT_EQ(g->start, c.start) << c.dir;
        EXPECT_EQ(g->end, c.end) << c.dir;
    }
    EXPECT_FALSE(linearGradient({"r", std::nullopt, a, std::nullopt}));
    EXPECT_EQ(linearGradient({"r", a, b, a})->colors.size(), 3u);
}

TEST(Theme, EachColourChangeRaisesTheGenerationByOne) {
    auto &m = AppearanceMonitor::shared();
    uint64_t before = m.accentGeneration();
    int seen = 0;
    auto sub = m.changed.subscribe([&] { ++seen; });
    m.systemColorsChanged();
    m.systemColorsChanged();
    EXPECT_EQ(m.accentGeneration(), before + 2);
    EXPECT_EQ(seen, 2);
}

} // namespace
