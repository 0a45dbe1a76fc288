#include "core/scripts/cron.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tovra::cron {
namespace {

uint64_t bits(std::initializer_list<unsigned> values) {
    uint64_t b = 0;
    for (unsigned v : values)
        b |= uint64_t(1) << v;
    return b;
}

uint64_t span(unsigned lo, unsigned hi) {
    uint64_t b = 0;
    for (unsigned v = lo; v <= hi; ++v)
        b |= uint64_t(1) << v;
    return b;
}

TEST(CronTest, ParsesFieldsIntoSets) {
    auto c = Cron::parse("0 4 * * *");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->minutes, bits({0}));
    EXPECT_EQ(c->hours, bits({4}));
    EXPECT_EQ(c->days_of_month, span(1, 31));
    EXPECT_EQ(c->months, span(1, 12));
    EXPECT_EQ(c->days_of_week, span(0, 7));
    EXPECT_TRUE(c->dom_is_star);
    EXPECT_TRUE(c->dow_is_star);
}

TEST(CronTest, FieldForms) {
    struct Case {
        const char *field;
        unsigned lo, hi;
        uint64_t want;
    } cases[] = {
        {"*/15", 0, 59, bits({0, 15, 30, 45})},
        {"10-20/5", 0, 59, bits({10, 15, 20})},
        {"5/15", 0, 59, bits({5})},
        {"1,,2", 0, 59, bits({1, 2})},
        {",3,", 0, 59, bits({3})},
        {"+5", 0, 59, bits({5})},
        {"1_5", 0, 59, bits({15})},
        {"1-3,7", 0, 59, bits({1, 2, 3, 7})},
        {"*/100", 0, 59, bits({0})},
        {"59", 0, 59, bits({59})},
        {"1-31/10", 1, 31, bits({1, 11, 21, 31})},
    };
    for (const auto &c : cases) {
        auto got = parseField(c.field, c.lo, c.hi);
        ASSERT_TRUE(got.has_value()) << c.field;
        EXPECT_EQ(*got, c.want) << c.field;
    }
}

TEST(CronTest, SpansBeyondTheSetAreRefused) {
    EXPECT_FALSE(parseField("*", 0, 64).has_value());
    EXPECT_FALSE(parseField("*", 5, 4).has_value());
    EXPECT_EQ(parseField("63", 0, 63).value_or(0), uint64_t(1) << 63);
}

TEST(CronTest, SundayIsFoldedAndFlagsFollowTheText) {
    auto seven = Cron::parse("0 0 * * 7");
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(seven->days_of_week, bits({0, 7}));
    EXPECT_FALSE(seven->dow_is_star);
    auto weekend = Cron::parse("0 0 * * 5-7");
    ASSERT_TRUE(weekend.has_value());
    EXPECT_EQ(weekend->days_of_week, bits({0, 5, 6, 7}));
    auto everyDay = Cron::parse("0 0 */1 * 1");
    ASSERT_TRUE(everyDay.has_value());
    EXPECT_EQ(everyDay->days_of_month, span(1, 31));
    EXPECT_FALSE(everyDay->dom_is_star);
    // Parses, though no date ever matches.
    EXPECT_TRUE(Cron::parse("0 0 30 2 *").has_value());
}

TEST(CronTest, SpacesAreTheOnlySeparator) {
    auto c = Cron::parse("   0   4  *   *    *  ");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->hours, bits({4}));
}

TEST(CronTest, InvalidExpressions) {
    for (const char *expr : {
             "",
             "   ",
             "*/0 * * * *",
             "60 * * * *",
             "* 24 * * *",
             "* * 0 * *",
             "* * * 13 *",
             "* * * * 8",
             "5-3 * * * *",
             "0\t4 * * *",
             "0 4 * *",
             "0 4 * * * *",
             "? * * * *",
             "* * * JAN *",
             "* * * * MON",
             "L * * * *",
             "1W * * * *",
             "1#2 * * * *",
             ", * * * *",
             "_5 * * * *",
             "5_ * * * *",
             "+ * * * *",
             "-5 * * * *",
             "5- * * * *",
             "*/ * * * *",
             "*/-1 * * * *",
             "*-5 * * * *",
             "99999999999999999999 * * * *",
             "*/99999999999999999999 * * * *",
             "1.5 * * * *",
         })
    {
        auto got = Cron::parse(expr);
        ASSERT_FALSE(got.has_value()) << '"' << expr << '"';
        EXPECT_EQ(got.error(), Error::Invalid);
    }
}

} // namespace
} // namespace tovra::cron
