#include "core/packages/semver.h"

#include <gtest/gtest.h>

#include <string>

using tovra::semver::satisfies;
using tovra::semver::Version;

namespace {

std::string str(const Version &v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

} // namespace

TEST(Semver, ParsesLeniently) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"1.2", "1.2.0"},         {"7", "7.0.0"},          {"  1.2.3  ", "1.2.3"},
        {"1.2.3.4", "1.2.3"},     {"1.2.3-rc.1", "1.2.3"}, {"1.2.3+build", "1.2.3"},
        {"rel1.2.3", "0.2.3"},    {"1.x", "1.0.0"},        {"4294967296.1.0", "0.1.0"},
        {"4294967295.0.1", "4294967295.0.1"},              {"1.2. 3", "1.2.0"},
        {"1_0.2", "10.2.0"},      {"_1.2", "0.2.0"},       {"1_.2", "0.2.0"},
        {"", "0.0.0"},            {"...", "0.0.0"},        {"\t1.2.3", "0.2.3"},
        {"99999999999999999999.1", "0.1.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(Version::parse(c.in)), c.out) << c.in;
}

TEST(Semver, OrdersByMajorMinorPatch) {
    EXPECT_LT(Version::parse("1.2.9"), Version::parse("1.10.0"));
    EXPECT_LT(Version::parse("1.10.0"), Version::parse("2.0.0"));
    EXPECT_EQ(Version::parse("1.2.3-beta"), Version::parse("1.2.3"));
}

TEST(Semver, RangeForms) {
    struct Case {
        const char *range, *version;
        bool ok;
    } cases[] = {
        {"^1.2.0", "1.2.0", true},   {"^1.2.0", "1.9.9", true},    {"^1.2.0", "1.1.9", false},
        {"^1.2.0", "2.0.0", false},  {"^0.3.1", "0.3.5", true},    {"^0.3.1", "0.4.0", false},
        {"^0.0.3", "0.0.7", true},   {"^0.0.3", "0.1.0", false},   {"^0.3.1", "0.3.0", false},
        {"~1.2.0", "1.2.9", true},   {"~1.2", "1.2.9", true},      {"~1.2.0", "1.3.0", false},
        {"~1.2", "1.3.0", false},    {"~1", "1.9.0", true},        {"~1", "2.0.0", false},
        {"~1.2.3", "1.2.2", false},  {">=2.0.0", "10.0.0", true},  {">=2.0.0", "1.9.9", false},
        {"1.2.3", "1.2.3", true},    {"1.2.3", "1.2.4", false},    {"", "5.6.7", true},
        {"   ", "0.0.1", true},      {"*", "0.0.0", true},         {"*", "1.0.0", false},
        {">1.0.0", "0.0.0", true},   {">1.0.0", "2.0.0", false},   {" ^1.2 ", "1.10.0", true},
        {"<2.0.0", "1.0.0", false},  {"1.x", "1.0.0", true},       {"=1.0.0", "0.0.0", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(satisfies(Version::parse(c.version), c.range), c.ok) << c.range << " vs " << c.version;
}
