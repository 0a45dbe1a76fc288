#include "TovraNativeRuntime/components/display/data_url_rules.h"
#include "TovraNativeRuntime/components/display/display_rules.h"

#include <gtest/gtest.h>

using namespace tovra::native;

TEST(DataURLRules, BytesOfADataURLWithinTheCap) {
    struct Case {
        std::string url;
        std::optional<std::string> bytes;
    } cases[] = {
        {"data:image/png;base64,aGVsbG8=", "hello"},
        {"DATA:text/plain;BASE64,aGk=", "hi"},
        {"data:;base64,aGk", "hi"}, // padding may be left out
        {"data:,a%20b%2Cc", "a b,c"},
        {"data:,100%", "100%"},           // a "%" without two hex digits stays
        {"data:,%4", "%4"},
        {"data:,%zz%41", "%zzA"},
        {"data:;base64,aGk%3D", "hi"},    // the escapes go first
        {"data:;base64,a", std::nullopt}, // one character holds no byte
        {"data:;base64,aGk==", std::nullopt},
        {"data:;base64,aG=k", std::nullopt},
        {"data:;base64,aGk=\n", std::nullopt},
        {"data:;base64,aG%0Ak=", std::nullopt},
        {"data:image/png;base64,@@@", std::nullopt},
        {"data:image/png;base64", std::nullopt}, // no comma
        {"data:,", std::nullopt},                // nothing held
        {"data:;base64,", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"data", std::nullopt},
        {std::string("data:,\0", 7), std::nullopt}, // a control character makes it no URL
        {"data:,%00", std::string("\0", 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataURLPayload(c.url), c.bytes) << c.url;
}

TEST(DataURLRules, TheCapHoldsForPlainEscapedAndBase64Bytes) {
    const size_t cap = size_t(kMaxPictureBytes);
    std::string atCap = "data:," + std::string(cap, 'x');
    ASSERT_TRUE(dataURLPayload(atCap));
    EXPECT_EQ(dataURLPayload(atCap)->size(), cap);
    EXPECT_FALSE(dataURLPayload(atCap + "x"));
    // Escaped bytes count once decoded: a third of the cap as "%41" is within it.
    std::string escaped = "data:,";
    for (size_t i = 0; i < cap / 3; ++i)
        escaped += "%41";
    ASSERT_TRUE(dataURLPayload(escaped));
    EXPECT_EQ(dataURLPayload(escaped)->size(), cap / 3);
    // Base64 of one byte past the cap, and any text longer than twice the cap, are refused.
    std::string over = "data:;base64,";
    for (size_t i = 0; i < (cap + 3) / 3; ++i)
        over += "QUFB";
    EXPECT_FALSE(dataURLPayload(over));
    EXPECT_FALSE(dataURLPayload("data:," + std::string(2 * cap, 'x')));
}
