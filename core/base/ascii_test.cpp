#include "core/base/ascii.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Ascii, StartsWithNoCase) {
    struct Case {
        std::string_view s, prefix;
        bool want;
    } cases[] = {
        {"HTTPS://x", "https://", true},
        {"hTtP://", "http://", true},
        {"http:/", "http://", false},       // shorter than the prefix
        {"", "", true},
        {"\xc4\xb0nfo", "info", false},     // no Unicode folding: the dotted capital I stays
        {"Authorization: Bearer t", "authorization: bearer ", true},
        {"[http://", "{http://", false},    // '[' is no capital of '{'
    };
    for (const Case &c : cases)
        EXPECT_EQ(startsWithNoCase(c.s, c.prefix), c.want) << c.s;
    static_assert(asciiLower('Z') == 'z' && asciiLower('@') == '@' && asciiLower('[') == '[');
}

} // namespace
} // namespace tovra
