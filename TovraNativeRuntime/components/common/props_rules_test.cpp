#include "TovraNativeRuntime/components/common/props_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovra::native;

TEST(PropsRules, PropIntegerTruncatesAndHoldsEveryValueToItsRange) {
    struct Case {
        double v;
        int64_t want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (Case c : {Case{3.9, 3}, {0, 1}, {-1, 1}, {1.999, 1}, {64, 64}, {65, 64}, {1e9, 64}, {1e300, 64},
                   {-1e300, 1}, {inf, 64}, {-inf, 1}, {std::nan(""), 1}})
        EXPECT_EQ(propInteger(c.v, 1, 64), c.want) << c.v;
    EXPECT_EQ(propInteger(9.3e18, 0, std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max());
}

TEST(PropsRules, SortedKeysJSONIgnoresMemberOrder) {
    auto a = parseJSON(R"({"b":1,"a":{"d":[{"y":1,"x":2}],"c":null}})");
    auto b = parseJSON(R"({"a":{"c":null,"d":[{"x":2,"y":1}]},"b":1})");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(sortedKeysJSON(*a), sortedKeysJSON(*b));
    EXPECT_EQ(*sortedKeysJSON(*a), R"({"a":{"c":null,"d":[{"x":2,"y":1}]},"b":1})");
    EXPECT_FALSE(sortedKeysJSON(Value(std::nan(""))));
}
