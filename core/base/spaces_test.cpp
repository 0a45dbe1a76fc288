#include "core/base/spaces.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Spaces, TrimTakesSeparatorsAndTabsFromBothEndsOnly) {
    struct Case {
        std::string_view in, want;
    } cases[] = {
        {" \t12\t ", "12"},
        {"\xE3\x80\x80" "a b" "\xC2\xA0", "a b"},   // ideographic and no-break spaces; the inner one stays
        {"\xE2\x80\xAF\xE2\x81\x9F", ""},            // nothing but spaces
        {"\n12\r\n", "\n12\r\n"},                    // line breaks are no spaces
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},    // zero width space is no separator
        {"\xE2\x80", "\xE2\x80"},                    // a cut sequence is left as it is
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trimSpaces(c.in), c.want) << c.in;
    EXPECT_EQ(spaceAt("a\xC2\xA0", 3, true), 2u);
    EXPECT_EQ(spaceAt("a\xC2\xA0", 1, false), 2u);
    EXPECT_EQ(spaceAt("a\xC2\xA0", 2, false), 0u); // inside the sequence
}

} // namespace
} // namespace tovra
