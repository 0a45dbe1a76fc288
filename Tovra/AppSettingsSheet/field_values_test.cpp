#include "Tovra/AppSettingsSheet/field_values.h"
#include "Tovra/AppSettingsSheet/settings_schema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra::host {
namespace {

SliderRange range(double min, double max, double step) { return {min, max, step}; }

TEST(FieldValues, SlidersStoreTheNearestStepAsAnInteger) {
    struct Case {
        SliderRange r;
        double value;
        const char *want;
    } cases[] = {
        {range(-10, 10, 1), 2.5, "3"},   {range(-10, 10, 1), -2.5, "-3"},  {range(0, 10, 0.5), 2.5, "3"},
        {range(0, 10, 0.5), 2.6, "3"},   {range(0, 10, 0.5), 2.75, "3"},   {range(0, 1, 0.1), 0.3, "0"},
        {range(0, 100, 1), 1e300, "100"}, {range(0, 100, 1), NAN, "0"},    {range(0, 100, 1), -0.4, "0"},
        {range(0, 10, 3), 10, "9"},      {range(0.25, 1, 0.25), 0.6, "1"},
        {range(-10, 0, 0.5), -2.5, "-3"}, {range(-1e300, 1e300, 1), 1e300, "9200000000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sliderText(c.value, c.r), c.want) << c.value << " step " << c.r.step;
}

TEST(FieldValues, ASlidersNumberComesFromItsWholeText) {
    SliderRange r = range(5, 50, 1);
    EXPECT_EQ(sliderNumber(std::string("abc"), std::nullopt, r), 5) << "not a number shows min";
    EXPECT_EQ(sliderNumber(std::string(" 7"), std::nullopt, r), 5) << "no leading space";
    EXPECT_EQ(sliderNumber(std::string("7 "), std::nullopt, r), 5) << "nothing after it";
    EXPECT_EQ(sliderNumber(std::string("7.5e0"), std::nullopt, r), 7.5);
    EXPECT_EQ(sliderNumber(std::string("0x10"), std::nullopt, r), 16);
    EXPECT_EQ(sliderNumber(std::nullopt, std::string("12"), r), 12) << "no text: the default";
    EXPECT_EQ(sliderNumber(std::nullopt, std::nullopt, r), 5);
    EXPECT_EQ(sliderNumber(std::string("nan"), std::nullopt, r), 5);
    EXPECT_EQ(sliderNumber(std::string("inf"), std::nullopt, r), 50);
    SettingsField f;
    f.min = 3;
    f.max = 1;
    f.step = -2;
    SliderRange odd = sliderRange(f);
    EXPECT_EQ(odd.max, 3) << "a max below min is min";
    EXPECT_EQ(odd.step, 1) << "a step that is not positive is 1";
    EXPECT_EQ(sliderRange(SettingsField{}).max, 100);
}

TEST(FieldValues, ColoursFromTextAndBack) {
    struct Case {
        const char *text;
        std::optional<Rgb> want;
    } cases[] = {
        {" #3B82F6 ", Rgb{59, 130, 246}}, {"3b82f6", Rgb{59, 130, 246}}, {"\t#ffffff\xE2\x80\x83", Rgb{255, 255, 255}},
        {"#abc", std::nullopt},           {"##3b82f6", std::nullopt},    {"#3b82f6\n", std::nullopt},
        {"3b82fg", std::nullopt},         {"+00001", Rgb{0, 0, 1}},      {"-00000", Rgb{0, 0, 0}},
        {"-00001", std::nullopt},         {"", std::nullopt},            {"#3b82f6ff", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorFromHex(c.text), c.want) << c.text;
    EXPECT_EQ(hexFromColor(59 / 255.0, 130 / 255.0, 246 / 255.0), "#3b82f6");
    EXPECT_EQ(hexFromColor(1.5, -1, NAN), "#ff0000") << "clamped";
    EXPECT_EQ(hexFromColor(0.5, 0.5, 0.5), "#808080") << "127.5 rounds away from zero";
}

} // namespace
} // namespace tovra::host
