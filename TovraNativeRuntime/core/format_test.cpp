#include "TovraNativeRuntime/core/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tovra::native;

namespace {

// Locale and time zone come from the environment; each test sets what it needs.
class Format : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LC_ALL");
        use("UTC", "en_US.UTF-8");
    }
    void TearDown() override { use("UTC", "en_US.UTF-8"); }
    static void use(const char *tz, const char *lang) {
        setenv("TZ", tz, 1);
        tzset();
        setenv("LANG", lang, 1);
    }
    static std::string fmt(std::string_view exprJSON) {
        auto v = parseJSON(exprJSON);
        EXPECT_TRUE(v && v->isObject()) << exprJSON;
        return renderFormatClientSide(v->asObject());
    }
};

TEST_F(Format, Dates) {
    struct Case {
        std::string expr, want;
    } cases[] = {
        {R"({"op":"format","kind":"date","value":1700000000,"pattern":"DD.MM.YY HH:mm"})", "14.11.23 22:13"},
        {R"({"op":"format","kind":"date","value":1700000000000,"pattern":"DD.MM.YY HH:mm"})", "14.11.23 22:13"},
        {R"({"op":"format","kind":"date","value":1700000000})", "2023-11-14"},
        {R"({"op":"format","kind":"date","value":"1700000000000"})", "2023-11-14"},
        {R"({"op":"format","kind":"date","value":1700000000,"pattern":"yyyy/dd YYYY ss"})", "yyyy/dd 2023 20"},
        {R"({"op":"format","kind":"date","value":1700000000,"pattern":7})", "2023-11-14"},
        {R"({"op":"format","kind":"date","value":1700000000.5})", "1700000000.5"},
        {R"({"op":"format","kind":"date","value":"soon"})", "soon"},
        {R"({"op":"format","kind":"date","value":" 2024-02-29 "})", "2024-02-29"},
        {R"({"op":"format","kind":"date","value":"2023-02-29"})", "2023-02-29"},
        {R"({"op":"format","kind":"date","value":"2023-11-14T10:00:00Z","pattern":"HH:mm"})", "10:00"},
        {R"({"op":"format","kind":"date","value":"2023-11-14T10:00:00.250+02:00","pattern":"HH:mm:ss"})", "08:00:00"},
        {R"({"op":"format","kind":"date","value":"2023-11-14T10:00","pattern":"HH:mm"})", "10:00"},
        {R"({"op":"format","kind":"date","value":"2023-11-14 10:00:05","pattern":"ss"})", "05"},
        {R"({"op":"format","kind":"date","value":"2023-11-14T10:00:05","pattern":"ss"})", "2023-11-14T10:00:05"},
        {R"({"op":"format","kind":"date","value":"2023-11-14 25:00"})", "2023-11-14 25:00"},
        {R"({"op":"format","kind":"date","value":-9223372036854775808,"pattern":"YYYY"})", "-292275055"}, // read as milliseconds
    };
    for (const auto &c : cases)
        EXPECT_EQ(fmt(c.expr), c.want) << c.expr;
}

TEST_F(Format, LocalPatternsReadInTheDeviceZone) {
    use("Asia/Tokyo", "en_US.UTF-8");
    auto midnight = parseDateInput("2023-11-14");
    ASSERT_TRUE(midnight);
    EXPECT_EQ(*midnight, 1699887600.0); // 2023-11-14T00:00+09:00
    EXPECT_EQ(*parseDateInput("2023-11-14 09:00"), 1699920000.0);
    EXPECT_EQ(*parseDateInput("2023-11-14T09:00"), 1699920000.0);
    EXPECT_EQ(*parseDateInput("2023-11-14T00:00:00Z"), 1699920000.0) << "a zone designator wins";
    EXPECT_EQ(fmt(R"({"op":"format","kind":"date","value":1700000000,"pattern":"DD HH"})"), "15 07");
    EXPECT_FALSE(parseDateInput("2023-11-14\n"));
    EXPECT_EQ(*parseDateInput("\xE2\x80\x83" "12\t"), 12.0) << "space separators and tabs are trimmed";
}

TEST_F(Format, Truncate) {
    struct Case {
        std::string expr, want;
    } cases[] = {
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":3})", "abc…"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":6})", "abcdef"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":0})", "…"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":-2})", "…"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":"3"})", "abcdef"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":true})", "a…"},
        {R"({"op":"format","kind":"truncate","value":"abcdef","length":2.9})", "ab…"},
        {R"({"op":"format","kind":"truncate","value":"e\u0301e\u0301e\u0301","length":2})", "e\u0301e\u0301…"},
        {R"({"op":"format","kind":"truncate","value":"👍🏽👍🏽","length":1})", "👍🏽…"},
        {R"({"op":"format","kind":"truncate","value":"short"})", "short"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fmt(c.expr), parseJSON("\"" + c.want + "\"")->asString()) << c.expr;
}

TEST_F(Format, CurrencyAndNumbersFollowTheLocale) {
    struct Case {
        const char *lang;
        std::string expr, want;
    } cases[] = {
        {"en_US.UTF-8", R"({"op":"format","kind":"currency","value":1234.5})", "$1,234.50"},
        {"en_US.UTF-8", R"({"op":"format","kind":"currency","value":"oops"})", "$0.00"},
        {"en_US.UTF-8", R"({"op":"format","kind":"currency"})", "$0.00"},
        {"en_US.UTF-8", R"({"op":"format","kind":"currency","value":5,"currency":"EUR"})", "€5.00"},
        {"de_DE.UTF-8", R"({"op":"format","kind":"currency","value":1234.5,"currency":"EUR"})", "1.234,50\u00a0€"},
        {"en_US.UTF-8", R"({"op":"format","kind":"currency","value":5,"currency":"dollars"})", "5"},
        {"en_US.UTF-8", R"({"op":"format","kind":"number","value":1234567.891,"decimals":2})", "1,234,567.89"},
        {"en_US.UTF-8", R"({"op":"format","kind":"number","value":3})", "3"},
        {"de_DE.UTF-8", R"({"op":"format","kind":"number","value":"1234.5","decimals":1})", "1.234,5"},
        {"en_US.UTF-8", R"({"op":"format","kind":"number"})", "0"},
    };
    for (const auto &c : cases) {
        use("UTC", c.lang);
        EXPECT_EQ(fmt(c.expr), c.want) << c.lang << " " << c.expr;
    }
}

TEST_F(Format, RelativeNamesTheLargestFittingUnit) {
    time_t now = time(nullptr);
    auto rel = [&](int64_t offset) {
        return fmt(R"({"op":"format","kind":"relative","value":)" + std::to_string(now + offset) + "}");
    };
    EXPECT_EQ(rel(-3 * 3600 - 5), "3 hours ago");
    EXPECT_EQ(rel(2 * 86400 + 60), "in 2 days");
    EXPECT_EQ(rel(-400 * 86400), "1 year ago");
    EXPECT_EQ(fmt(R"({"op":"format","kind":"relative","value":"someday"})"), "someday");
    use("UTC", "ja_JP.UTF-8");
    EXPECT_EQ(rel(-3 * 3600 - 5), "3 時間前");
}

TEST_F(Format, UnknownKindsGiveTheText) {
    EXPECT_EQ(fmt(R"({"op":"format","value":12})"), "12");
    EXPECT_EQ(fmt(R"({"op":"format","kind":"Date","value":true})"), "true");
    EXPECT_EQ(fmt(R"({"op":"format"})"), "");
}

TEST_F(Format, ApplyReplacesFormatsAnywhereAndKeepsOtherOperators) {
    auto in = parseJSON(R"({"rows":[{"id":1,"when":{"op":"format","kind":"date","value":1700000000}},
        {"id":2,"price":{"op":"format","kind":"currency","value":2}}],
        "clock":{"op":"now","interval":1,"inner":{"op":"format","kind":"x","value":"v"}},"n":3})");
    EXPECT_EQ(toJSON(*applyClientFormat(in)),
              R"({"rows":[{"id":1,"when":"2023-11-14"},{"id":2,"price":"$2.00"}],)"
              R"("clock":{"op":"now","interval":1,"inner":"v"},"n":3})");
    EXPECT_FALSE(applyClientFormat(std::nullopt));
}

} // namespace
