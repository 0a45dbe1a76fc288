#include "core/base/json_pull.h"

#include "core/base/json.h"

#include <gtest/gtest.h>

namespace tovra::json {
namespace {

using Next = PullReader::Next;

bool pulls(std::string_view text, uint32_t depth = 64, size_t maxBytes = size_t(1) << 20) {
    PullReader in(text, depth, maxBytes);
    return in.skipValue() && in.finish();
}

// The pull reader takes exactly the texts the tree reader takes, with the same bounds.
TEST(JsonPull, AcceptsWhatTheTreeReaderAccepts) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    std::string wideDuplicate = wide + ",\"k7\":0}";
    wide += "}";
    std::string deep64(64, '['), deep65(65, '[');
    deep64 += std::string(64, ']');
    deep65 += std::string(65, ']');
    const std::string texts[] = {
        " {\"a\":[1,-0,2.5e-3,true,false,null,\"x\"]} ", "[]", "{}", "\"\"", "0", "-1.0E+2",
        "01", "1.", "-", "1e", "[1,]", "{\"a\":1,}", "{,}", "[1 2]", "{\"a\" 1}", "tru", "nul", "[", "]",
        "{\"a\":1,\"a\":2}", "{\"\\u0061\":1,\"a\":2}", "\"\\ud800\"", "\"\\ud83d\\ude00\"", "\"\\x\"", "\"\\u12G4\"",
        "\"\xc3\xa9\"", "\"\xc3\"", "\"\xed\xa0\x80\"", "\"\xe0\x80\x80\"", "\"a\x01\"", "\"tab\\tend\"", "1 2", "",
        "   ", wide, wideDuplicate, deep64, deep65, "{\"a\":{\"b\":{}}}x",
    };
    for (const std::string &t : texts) {
        Arena arena;
        bool tree = parse(arena, t, {.maxDepth = 64}).has_value();
        EXPECT_EQ(pulls(t), tree) << t;
    }
    EXPECT_FALSE(pulls(std::string(100, ' ') + "1", 64, 16));
    EXPECT_TRUE(pulls("[[1]]", 2));
    EXPECT_FALSE(pulls("[[[1]]]", 2));
}

TEST(JsonPull, WalksMembersAndReadsStringsInPlaceUnlessEscaped) {
    std::string text = R"({"plain":"caf\u00e9 ok","raw":"café","list":[1,{"n":null}],"t\u0061il":"x"})";
    PullReader in(text, 64, text.size());
    ASSERT_EQ(in.peek(), Next::Object);
    ASSERT_TRUE(in.enterObject());
    std::string_view name, value;
    ASSERT_TRUE(in.nextMember(name));
    EXPECT_EQ(name, "plain");
    ASSERT_TRUE(in.readString(value));
    EXPECT_EQ(value, "café ok");
    EXPECT_FALSE(value.data() >= text.data() && value.data() < text.data() + text.size()); // decoded
    ASSERT_TRUE(in.nextMember(name));
    ASSERT_TRUE(in.readString(value));
    EXPECT_EQ(value, "café");
    EXPECT_TRUE(value.data() >= text.data() && value.data() < text.data() + text.size()); // in place
    ASSERT_TRUE(in.nextMember(name));
    EXPECT_EQ(name, "list");
    ASSERT_EQ(in.peek(), Next::Array);
    ASSERT_TRUE(in.enterArray());
    ASSERT_TRUE(in.nextItem());
    EXPECT_EQ(in.peek(), Next::Number);
    ASSERT_TRUE(in.skipValue());
    ASSERT_TRUE(in.nextItem());
    ASSERT_TRUE(in.skipValue());
    EXPECT_FALSE(in.nextItem());
    ASSERT_TRUE(in.nextMember(name));
    EXPECT_EQ(name, "tail");
    ASSERT_TRUE(in.skipValue());
    EXPECT_FALSE(in.nextMember(name));
    EXPECT_TRUE(in.finish());
}

TEST(JsonPull, AFailureStaysAndSaysWhy) {
    PullReader dup(R"({"a":1,"b":[2],"a":3})", 64, 100);
    EXPECT_FALSE(dup.skipValue());
    EXPECT_EQ(dup.error(), Error::DuplicateMember);
    EXPECT_EQ(dup.peek(), Next::Bad);
    EXPECT_FALSE(dup.finish());

    PullReader deep("[[[]]]", 2, 100);
    EXPECT_FALSE(deep.skipValue());
    EXPECT_EQ(deep.error(), Error::TooDeep);

    PullReader big("[1,2,3]", 64, 3);
    EXPECT_FALSE(big.skipValue());
    EXPECT_EQ(big.error(), Error::ResourceTooLarge);

    PullReader utf8("[\"\xff\"]", 64, 100);
    EXPECT_FALSE(utf8.skipValue());
    EXPECT_EQ(utf8.error(), Error::InvalidUtf8);

    // A value left unread by the caller is not taken for the end of the object.
    PullReader open(R"({"a":)", 64, 100);
    std::string_view name;
    ASSERT_TRUE(open.enterObject());
    ASSERT_TRUE(open.nextMember(name));
    EXPECT_FALSE(open.skipValue());
    EXPECT_FALSE(open.finish());
}

} // namespace
} // namespace tovra::json
