#include "Tovra/StoreView/store_semver.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::store {
namespace {

TEST(StoreSemver, LessThan) {
    struct Case {
        std::string a, b;
        bool less;
    } cases[] = {
        {"1.9.0", "1.10.0", true},   {"1.2", "1.2.0", false},     {"1.2.0", "1.2", false},
        {"1.2.3-beta.1", "1.2.3", false}, {"1.2.3", "1.2.4+build.7", true}, {"v2.0", "1.0", true},
        {"1..2", "1.2", false},      {"-1.0", "1.0", false},      {"", "0.0.1", true},
        {" 1.2", "1.0", true},       {"99999999999999999999.0", "0.1", true}, // overflow reads 0
        {"---", "0.0.1", true},      {"1.0.0", "1.0.0", false},   {"2.0", "10.0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(semverLessThan(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
}

TEST(StoreSemver, Satisfies) {
    struct Case {
        std::string version, range;
        bool ok;
    } cases[] = {
        {"3.0.0", "", true},          {"3.0.0", "*", true},         {"3.0.0", " latest ", true},
        {"3.0.0", "\u00a0latest\t", true}, // other horizontal space separators are trimmed too
        {"3.0.0", "latest\n", false}, // line breaks are not
        {"3.0.0", "Latest", false},   {"1.2.3", ">= 1.2", true},    {"1.1.0", ">=1.2", false},
        {"1.2.3", ">1.0", false},     {"1.4.0", "^1.2.0", true},    {"1.1.9", "^1.2.0", false},
        {"2.0.0", "^1.2.0", false},   {"0.2.5", "^0.2.1", true},    {"0.3.0", "^0.2.1", false},
        {"0.0.9", "^0.0.3", true},    {"1.0.0", "^0", false},       {"1.2.9", "~1.2.3", true},
        {"1.3.0", "~1.2.3", false},   {"1.0.0-beta", "~1.0.0", true}, {"0.2.5", "^0.2-rc", false},
        {"1.2.3", " 1.2.3 ", true},   {" 1.2.3", "1.2.3", false},   {"1.2.3", "1.2", false},
        {"1.2.3", "1.x", false},      {"1.5.0", "^ 1.2", true},
        {"caf\u00e9", "cafe\u0301", true}, // canonically equivalent texts are equal
    };
    for (const auto &c : cases)
        EXPECT_EQ(semverSatisfies(c.version, c.range), c.ok) << '"' << c.version << "\" in \"" << c.range << '"';
}

} // namespace
} // namespace tovra::store
