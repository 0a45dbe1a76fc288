#include "TovraNativeRuntime/core/coercion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovra::native;

namespace {

Value parsed(std::string_view text) { return *parseJSON(text); }

TEST(Coercion, Truthy) {
    struct Case {
        std::optional<Value> v;
        bool want;
    } cases[] = {
        {std::nullopt, false}, {Value(), false},          {Value("0"), true},        {Value("false"), true},
        {Value(""), false},    {Value(0), false},         {Value(0.0), false},       {Value(-0.5), true},
        {Value(List{}), false}, {Value(Object{}), false}, {parsed("[0]"), true},     {parsed("{\"a\":null}"), true},
        {Value(false), false}, {Value(true), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(truthy(c.v), c.want) << (c.v ? toJSON(*c.v) : "absent");
}

TEST(Coercion, ToNumberReadsWholeTextsOnly) {
    struct Case {
        std::string text;
        double want;
    } cases[] = {
        {"42", 42}, {"1e3", 1000}, {"-2.5", -2.5}, {" 42", 0}, {"42 ", 0}, {"\t1", 0}, {"", 0},
        {"0x10", 16}, {"abc", 0}, {"1,5", 0}, {"+7", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toNumber(Value(c.text)), c.want) << c.text;
    EXPECT_TRUE(std::isinf(toNumber(Value("-Infinity"))));
    EXPECT_TRUE(std::isnan(toNumber(Value("NaN"))));
    EXPECT_EQ(toNumber(Value(std::string("1\0002", 3))), 0) << "an embedded NUL is a leftover";
    EXPECT_EQ(toNumber(Value(true)), 1);
    EXPECT_EQ(toNumber(Value(false)), 0);
    EXPECT_EQ(toNumber(std::nullopt), 0);
    EXPECT_EQ(toNumber(parsed("[1]")), 0);
    EXPECT_EQ(toNumber(parsed("{}")), 0);
}

TEST(Coercion, Stringify) {
    struct Case {
        std::optional<Value> v;
        std::string want;
    } cases[] = {
        {Value(3.0), "3"},
        {Value(-0.0), "0"},
        {Value(9999999999999998.0), "9999999999999998"},
        {Value(1e16), "1e+16"},
        {Value(1.5), "1.5"},
        {Value(0.25), "0.25"},
        {Value(-12.75), "-12.75"},
        {Value(true), "true"},
        {Value(), ""},
        {std::nullopt, ""},
        {Value("a b"), "a b"},
        {parsed("[1,\"a\"]"), "[1,\"a\"]"},
        {parsed("{\"k\":[true,null]}"), "{\"k\":[true,null]}"},
        {parsed("9007199254740993"), "9007199254740992"},
        {Value(std::numeric_limits<double>::infinity()), "inf"},
        {Value(-std::numeric_limits<double>::infinity()), "-inf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringify(c.v), c.want);
    EXPECT_EQ(stringify(Value(std::nan(""))), "nan");
}

TEST(Coercion, BuiltinTexts) {
    struct Case {
        std::string key, locale, want;
    } cases[] = {
        {"noData", "zh_CN", "暂无数据"},    {"noData", "zh_Hant_TW", "暂无数据"},
        {"noData", "zh-Hans", "暂无数据"},  {"noData", "ja_JP", "データなし"},
        {"noData", "en_GB", "No data"},     {"noData", "fr_FR", "No data"},
        {"noData", "", "No data"},          {"noLocations", "ja", "場所がありません"},
        {"noLocations", "zh", "暂无地点"},  {"missing", "ja_JP", "missing"},
        {"missing", "", "missing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuiltinL10n::text(c.key, c.locale), c.want) << c.key << " " << c.locale;
}

TEST(Value, ReadsAndWritesWithTheCoreRules) {
    auto v = parseJSON(R"({"b":1,"a":[1.5,2.0,"x\u0001"],"n":null,"big":123456789012345678901234})");
    ASSERT_TRUE(v);
    EXPECT_EQ(toJSON(*v), R"({"b":1,"a":[1.5,2.0,"x\u0001"],"n":null,"big":1.2345678901234569e+23})");
    EXPECT_FALSE(parseJSON(R"({"a":1,"a":2})")) << "a repeated member is refused";
    EXPECT_FALSE(parseJSON(std::string(200, '[') + std::string(200, ']'))) << "depth is bounded";
    EXPECT_FALSE(parseJSON("{"));
    std::string out;
    EXPECT_FALSE(writeJSON(Value(List{Value(std::nan(""))}), out));
}

TEST(Value, CopiesShareUntilWritten) {
    Value a = *parseJSON(R"({"x":{"y":1}})");
    Value b = a;
    b.mutObject().set("z", Value(2));
    EXPECT_EQ(toJSON(a), R"({"x":{"y":1}})");
    EXPECT_EQ(toJSON(b), R"({"x":{"y":1},"z":2})");
}

} // namespace
