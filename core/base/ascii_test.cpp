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

TEST(Ascii, HexDigitValue) {
    static_assert(hexDigitValue('0') == 0 && hexDigitValue('9') == 9 && hexDigitValue('a') == 10 &&
                  hexDigitValue('F') == 15);
    for (char c : std::string_view("/:@`Gg \xff"))
        EXPECT_EQ(hexDigitValue(c), -1) << int(c);
}

} // namespace
} // namespace tovra
