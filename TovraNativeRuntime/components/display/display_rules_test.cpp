#include "TovraNativeRuntime/components/display/display_rules.h"

#include "TovraNativeRuntime/core/value.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

using namespace tovra::native;

namespace {

Object props(const char *json) {
    auto v = parseJSON(json);
    EXPECT_TRUE(v && v->isObject()) << json;
    return v ? v->asObject() : Object{};
}

Rgba light(const DynamicColor &c) {
    return c.light;
}

} // namespace

TEST(IconNames, TableAndFallback) {
    struct Case {
        const char *name, *symbol;
    } cases[] = {
        {"search", "magnifyingglass"}, {"Search", "circle"}, {"gear-six", "gearshape.fill"},
        {"gearshape.fill", "circle"},  {"", "circle"},       {"x", "xmark"},
        {"xmark", "xmark"},            {"dots-three", "ellipsis"}, {"dots-three-vertical", "ellipsis"},
        {"check-circle", "checkmark.circle.fill"}, {"user-circle", "person"}, {"play-circle", "play"},
        {"pause-circle", "pause.circle"}, {"folder-open", "folder.fill"}, {" search", "circle"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sfSymbol(c.name), c.symbol) << c.name;
    std::set<std::string_view> names, symbols;
    for (std::string_view n : iconNames()) {
        names.insert(n);
        symbols.insert(sfSymbol(n));
    }
    EXPECT_EQ(names.size(), 137u);
    EXPECT_EQ(symbols.size(), 103u);
}

TEST(Colours, HexTexts) {
    struct Case {
        const char *text;
        std::optional<Rgba> rgba;
    } cases[] = {
        {"#FF0000", Rgba{1, 0, 0, 1}},
        {"#ff000080", Rgba{1, 0, 0, 128 / 255.0}},
        {"#F00", std::nullopt},
        {"FF0000", std::nullopt},
        {"#GG0000", std::nullopt},
        {"#+FFFFF", Rgba{15 / 255.0, 1, 1, 1}},
        {"#-00000", Rgba{0, 0, 0, 1}},
        {"#-00001", std::nullopt},
        {"#+", std::nullopt},
        {"#+-0000", std::nullopt},
        {"#0000 0", std::nullopt},
        {"", std::nullopt},
        {"#12345678", Rgba{0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0}},
    };
    for (const auto &c : cases) {
        auto got = colorFromHex(c.text);
        ASSERT_EQ(got.has_value(), c.rgba.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(got->r, c.rgba->r) << c.text;
            EXPECT_DOUBLE_EQ(got->g, c.rgba->g) << c.text;
            EXPECT_DOUBLE_EQ(got->b, c.rgba->b) << c.text;
            EXPECT_DOUBLE_EQ(got->a, c.rgba->a) << c.text;
        }
    }
}

TEST(Colours, BadgeColourWords) {
    const DynamicColor fg = *TvTheme::token("fg");
    EXPECT_EQ(badgeColor("danger").light, TvTheme::token("danger")->light);
    EXPECT_EQ(badgeColor("destructive").light, badgeColor("danger").light);
    EXPECT_EQ(badgeColor("secondary").light, TvTheme::token("fg-muted")->light);
    EXPECT_EQ(badgeColor("primary").light, TvTheme::token("accent")->light);
    for (const char *t : {"default", "", "DANGER", "Primary", "info", "muted", "#F00", "FF0000"})
        EXPECT_EQ(light(badgeColor(t)), fg.light) << t;
    EXPECT_EQ(light(badgeColor("#00ff00")), (Rgba{0, 1, 0, 1}));
}

TEST(Colours, ConfirmTintKeepsTheBadgeColoursAndFillsTheRestWithTheAccent) {
    struct Case {
        const char *text;
        Rgba want;
    };
    const Case cases[] = {
        {"danger", TvTheme::token("danger")->light},     {"secondary", TvTheme::token("fg-muted")->light},
        {"#22aa44", Rgba{0x22 / 255.0, 0xaa / 255.0, 0x44 / 255.0, 1}},
        {"red", TvTheme::token("accent")->light},        {"", TvTheme::token("accent")->light},
        {"Primary", TvTheme::token("accent")->light},    {"#F00", TvTheme::token("accent")->light},
    };
    for (const Case &c : cases)
        EXPECT_EQ(light(confirmTint(c.text)), c.want) << c.text;
    // Never the label colour, which the white caption would vanish into in the dark.
    EXPECT_NE(confirmTint("red").dark, TvTheme::token("fg")->dark);
}

TEST(Colours, Bands) {
    const Object three = props(R"({"bands":[{"upTo":50,"color":"success"},{"upTo":80,"color":"warning"},{"color":"danger"}]})");
    struct Case {
        const char *bands;
        double value;
        const char *want;
    } cases[] = {
        {nullptr, 50, "success"},
        {nullptr, 50.5, "warning"},
        {nullptr, 81, "danger"},
        {nullptr, NAN, "danger"},
        {R"({"bands":[{"upTo":30,"color":"success"}]})", 31, "primary"},
        {R"({"bands":[{"color":"danger"},{"upTo":80,"color":"success"}]})", 10, "success"},
        {R"({"bands":[{"color":"danger"},{"upTo":80,"color":"success"}]})", 90, "danger"},
        {R"({"bands":[{"color":"a"},{"color":"b"}]})", 1, "b"},
        {R"({"bands":[{"upTo":"50","color":"x"},{"upTo":80,"color":"y"}]})", 10, "y"},
        {R"({"bands":[{"upTo":"50","color":"x"}]})", 10, "x"},
        {R"({"bands":{"upTo":50,"color":"x"}})", 10, "primary"},
        {R"({"bands":[{"upTo":50,"color":"x"},3]})", 10, "primary"},
        {R"({"bands":[{"upTo":80,"color":"warning"},{"upTo":50,"color":"success"}]})", 40, "warning"},
        {R"({"bands":[{"upTo":80},{"upTo":90,"color":7},{"upTo":99,"color":"z"}]})", 10, "z"},
    };
    for (const auto &c : cases) {
        Object p = c.bands ? props(c.bands) : three;
        EXPECT_EQ(bandColorToken(c.value, p, "primary"), c.want) << (c.bands ? c.bands : "three") << " " << c.value;
    }
}

TEST(IconView, SizesColoursAndAlertIcons) {
    EXPECT_EQ(iconPixelSize("LG"), 20);
    EXPECT_EQ(iconPixelSize("small"), 12);
    EXPECT_EQ(iconPixelSize("xl"), 24);
    EXPECT_EQ(iconPixelSize(""), 16);
    EXPECT_EQ(iconPixelSize("20"), 16);
    EXPECT_EQ(iconColor(std::string("Danger"))->light, systemColorByName("systemRed")->light);
    EXPECT_EQ(iconColor(std::string("primary"))->light, TvTheme::token("accent")->light);
    EXPECT_FALSE(iconColor(std::string("accent")));
    EXPECT_FALSE(iconColor(std::nullopt));
    EXPECT_EQ(defaultAlertIcon("warning"), "exclamationmark-triangle");
    EXPECT_EQ(defaultAlertIcon("Danger"), "info");
    EXPECT_EQ(defaultAlertIcon("destructive"), "exclamationmark-octagon");
}

TEST(Bars, ProgressMeterAndSkeleton) {
    struct P {
        double value, max;
        int64_t percent;
    } progress[] = {{1, 3, 33}, {1, 8, 13}, {1, 200, 1}, {30, 0, 0}, {-5, 10, 0}, {50, 10, 100},
                    {NAN, 10, 0}, {1, NAN, 0}, {INFINITY, 10, 100}, {1, 200.0 / 1.0, 1}, {0.5, 100, 1}};
    for (const auto &c : progress)
        EXPECT_EQ(progressPercent(progressFraction(c.value, c.max)), c.percent) << c.value << "/" << c.max;
    EXPECT_DOUBLE_EQ(meterFraction(50, 0, 100), 0.5);
    EXPECT_DOUBLE_EQ(meterFraction(150, 0, 100), 1);
    EXPECT_DOUBLE_EQ(meterFraction(-1, 0, 100), 0);
    EXPECT_DOUBLE_EQ(meterFraction(5, 10, 0), 0);  // the range shrinks to the point 10
    EXPECT_DOUBLE_EQ(meterFraction(10, 10, 0), 1);
    EXPECT_DOUBLE_EQ(meterFraction(5, NAN, 10), 0);
    struct S {
        double lines;
        int bars;
    } skeleton[] = {{2.7, 2}, {3, 3}, {0, 1}, {1, 1}, {1.9, 1}, {-4, 1}, {NAN, 1}, {1e9, 100}, {1e300, 100},
                    {INFINITY, 100}, {100, 100}, {99.9, 99}};
    for (const auto &c : skeleton)
        EXPECT_EQ(skeletonBars(c.lines), c.bars) << c.lines;
}

TEST(Avatar, InitialsByGrapheme) {
    struct Case {
        const char *name, *initials;
    } cases[] = {
        {"Ada Lovelace", "AL"},
        {"ada lovelace", "al"},
        {"Jean Paul Sartre", "JP"},
        {"   ", "?"},
        {"", "?"},
        {"  Ada   Lovelace  ", "AL"},
        {"Ada\tLovelace", "A"},  // only U+0020 separates words
        {"\xc3\x89mile Zola", "\xc3\x89Z"},
        // e + combining acute, a family emoji (ZWJ sequence), a flag: one cluster each.
        {"e\xcc\x81tienne \xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "e\xcc\x81\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"},
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 x",
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7x"},
        {"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", "\xe6\x9d\x8e"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(avatarInitials(c.name), c.initials) << c.name;
    // Broken UTF-8 never crashes and gives something drawable.
    EXPECT_FALSE(avatarInitials("\xff\xfe abc").empty());
    EXPECT_EQ(avatarSide("sm"), 24);
    EXPECT_EQ(avatarSide("lg"), 56);
    EXPECT_EQ(avatarSide("LG"), 36);
}

TEST(Urls, WhatMayLoadAndOpen) {
    struct Case {
        const char *url;
        bool loadable, opens, external;
    } cases[] = {
        {"https://example.com/a", true, true, true},
        {"http://example.com", true, true, true},
        {"HTTPS://example.com", true, true, false},
        {"mailto:ada@example.com", true, true, false},
        {"/path", false, false, false},
        {"file:///etc/passwd", true, false, false},
        {"javascript:alert(1)", true, false, false},
        {"x-tovra://open", true, false, false},
        {"https:///etc", true, false, true},
        {"https:example.com", true, false, false},
        {"https://exa mple.com", false, false, true},
        {"", false, false, false},
        {"mailto:", true, false, false},
        {"1http://x", false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isLoadableURL(c.url), c.loadable) << c.url;
        EXPECT_EQ(mayOpenURL(c.url), c.opens) << c.url;
        EXPECT_EQ(isExternalHref(c.url), c.external) << c.url;
    }
}

TEST(Pictures, OnlyRegularFilesWithinTheCapAndWebAddresses) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tovra-pictures-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path small = dir / "a b.png", big = dir / "big.png", fifo = dir / "fifo";
    std::ofstream(small) << "png";
    {
        std::ofstream out(big);
        out.seekp(kMaxPictureBytes);
        out << 'x';
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    using K = PictureSource::Kind;
    EXPECT_EQ(pictureSource("file://" + small.string()).kind, K::none);  // a space is no URL
    auto ok = pictureSource("file://" + dir.string() + "/a%20b.png");
    EXPECT_EQ(ok.kind, K::file);
    EXPECT_EQ(ok.path, small.string());
    EXPECT_EQ(readPictureFile(ok.path), "png");
    EXPECT_EQ(pictureSource("file://localhost" + dir.string() + "/a%20b.png").kind, K::file);
    EXPECT_EQ(pictureSource("file://" + big.string()).kind, K::none);
    EXPECT_EQ(pictureSource("file://" + fifo.string()).kind, K::none);
    EXPECT_FALSE(readPictureFile(fifo.string()));  // does not block
    EXPECT_FALSE(readPictureFile(big.string()));
    EXPECT_EQ(pictureSource("file:///dev/zero").kind, K::none);
    EXPECT_EQ(pictureSource("file:///dev/").kind, K::none);
    EXPECT_EQ(pictureSource("file://host/etc/hosts").kind, K::none);
    EXPECT_EQ(pictureSource("file:///x%00y").kind, K::none);
    EXPECT_EQ(pictureSource("https://example.com/a.png").kind, K::web);
    EXPECT_EQ(pictureSource("ftp://example.com/a.png").kind, K::none);
    EXPECT_EQ(pictureSource("a.png").kind, K::none);
    EXPECT_EQ(pictureSource("data:image/png;base64,AAAA").kind, K::none);
    fs::remove_all(dir);
}
