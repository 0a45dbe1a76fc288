#include "core/base/json.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::json;

namespace {

std::string roundTrip(std::string_view text) {
    Arena a;
    auto v = parse(a, text);
    if (!v)
        return std::string("error:") + std::string(errorName(v.error()));
    return toString(*v);
}

} // namespace

TEST(Json, WritesCompactAndKeepsExactForms) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {" { \"b\" : 1 , \"a\" : [ true , false , null ] } ", R"({"b":1,"a":[true,false,null]})"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"}, // number text, not a rounded double
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"1.5", "1.5"},
        {"1.0", "1.0"},
        {"1e2", "100.0"},
        {"0.1", "0.1"},
        {"-0", "0"},
        {"1e400", "1e400"}, // beyond double range: the text is kept
        {R"("\u00e9\ud83d\ude00")", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\u0008\u000c\n\r\t")"},
        {R"("\u0001")", R"("\u0001")"},
        {"[]", "[]"},
        {"{}", "{}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
}

TEST(Json, RefusesMalformedInput) {
    struct Case {
        std::string in;
        const char *error;
    } cases[] = {
        {"", "BadJson"},
        {"   ", "BadJson"},
        {"{", "BadJson"},
        {"[1,]", "BadJson"},
        {"{\"a\":1,}", "BadJson"},
        {"{a:1}", "BadJson"},
        {"01", "BadJson"},
        {"1.", "BadJson"},
        {".5", "BadJson"},
        {"+1", "BadJson"},
        {"1e", "BadJson"},
        {"tru", "BadJson"},
        {"nul", "BadJson"},
        {"[1] 2", "BadJson"},
        {"\"a\nb\"", "BadJson"},    // raw control byte in a string
        {R"("\x")", "BadJson"},     // unknown escape
        {R"("\u12G4")", "BadJson"}, // bad hex
        {"\"abc", "BadJson"},
        {"NaN", "BadJson"},
        {std::string("\"\xff\""), "InvalidUtf8"},
        {std::string("\"\xc0\xaf\""), "InvalidUtf8"},     // overlong
        {std::string("\"\xed\xa0\x80\""), "InvalidUtf8"}, // raw surrogate
        {std::string("\"\xe2\x82\""), "InvalidUtf8"},     // truncated
        {R"({"a":1,"a":2})", "DuplicateMember"},
        {std::string(1, '\0'), "BadJson"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundTrip(c.in), std::string("error:") + c.error) << c.in;
}

TEST(Json, DuplicateCheckCoversLargeObjects) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":0}";
    EXPECT_EQ(roundTrip(text), "error:DuplicateMember");
}

TEST(Json, DepthLimitIsAnErrorNotACrash) {
    Arena a;
    ParseOptions opts;
    opts.maxDepth = 8;
    EXPECT_TRUE(parse(a, "[[[[[[[[1]]]]]]]]", opts).has_value());
    auto deep = parse(a, "[[[[[[[[[1]]]]]]]]]", opts);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), Error::TooDeep);
    // Far past any stack: a million brackets with the default limit.
    std::string huge(1000000, '[');
    auto v = parse(a, huge);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), Error::TooDeep);
}

TEST(Json, SizeLimit) {
    Arena a;
    ParseOptions opts;
    opts.maxBytes = 4;
    EXPECT_TRUE(parse(a, "1234", opts));
    EXPECT_EQ(parse(a, "12345", opts).error(), Error::ResourceTooLarge);
}

TEST(Json, LenientModeReadsBytesThroughAndWritesOnlyUtf8) {
    Arena a;
    ParseOptions opts;
    opts.requireUtf8 = false;
    auto v = parse(a, "\"a\xff" "b\"", opts);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->asString(), "a\xff" "b");
    // Whatever a lenient read kept, the writer writes UTF-8: one U+FFFD per byte that is none,
    // and one per surrogate's three bytes (raw pairs included: they are no UTF-8 either).
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xed\xa9\xb2\xed\xb2\xb2", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80x", "\"\xef\xbf\xbdx\""},
        {"\xc3", "\"\xef\xbf\xbd\""},
        {"\xe0\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
    };
    for (const Case &c : cases) {
        std::string out;
        appendQuoted(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_TRUE(isValidUtf8(out)) << c.in;
        EXPECT_EQ(toString(Value::stringRef(c.in)), c.out) << c.in;
    }
}

TEST(Json, LoneSurrogateEscapesReadAsReplacement) {
    Arena a;
    struct Case {
        const char *text, *bytes;
    } cases[] = {
        {R"("\ud800x\udc00")", "\xef\xbf\xbdx\xef\xbf\xbd"},
        {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
        {R"("\udbff\u0041")", "\xef\xbf\xbd" "A"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"({"\ud800":1})", nullptr},
    };
    for (const Case &c : cases) {
        auto v = parse(a, c.text);
        ASSERT_TRUE(v) << c.text;
        if (c.bytes == nullptr) {
            EXPECT_EQ(v->memberBegin()->name, "\xef\xbf\xbd");
            continue;
        }
        EXPECT_EQ(v->asString(), c.bytes) << c.text;
        EXPECT_TRUE(isValidUtf8(toString(*v))) << c.text;
    }
    // Two names that differ only in their lone surrogates are one name.
    EXPECT_EQ(parse(a, R"({"\ud800":1,"\udfff":2})").error(), Error::DuplicateMember);
}

TEST(Json, EscapedLoneSurrogatesOfAnotherWriterBecomeReplacements) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {R"({"s":"\ud800","p":"\ud83d\ude00","l":"\udfff"})", R"({"s":"\ufffd","p":"\ud83d\ude00","l":"\ufffd"})"},
        {R"(["\\ud800","\\\ud800","\ud800\ud800\udc00"])", R"(["\\ud800","\\\ufffd","\ufffd\ud800\udc00"])"},
        {R"("\u00e9\n\ud8")", R"("\u00e9\n\ud8")"},
        {R"("\udbff\u0041")", R"("\ufffd\u0041")"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string text = c.in;
        replaceLoneSurrogateEscapes(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(Json, ObjectsKeepInsertionOrderAndUniqueNames) {
    Arena a;
    Value o = Value::object();
    o.set(a, "z", Value::integer(1));
    o.set(a, "a", Value::integer(2));
    o.set(a, "z", Value::integer(3)); // replaces in place
    for (int i = 0; i < 20; ++i)
        o.set(a, "k" + std::to_string(i), Value::boolean(i % 2 == 0));
    std::string s = toString(o);
    EXPECT_EQ(s.substr(0, 20), R"({"z":3,"a":2,"k0":tr)");
    EXPECT_EQ(o.size(), 22u);
    EXPECT_TRUE(o.erase("a"));
    EXPECT_FALSE(o.erase("a"));
    EXPECT_EQ(o.find("a"), nullptr);
    EXPECT_EQ(o.size(), 21u);
    EXPECT_EQ(toString(o).substr(0, 12), R"({"z":3,"k0":)");
}

TEST(Json, FieldReaders) {
    Arena a;
    auto v = parse(a, R"({"id":"x","n":1,"t":true,"o":{},"f":"true"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stringOr("id", "-"), "x");
    EXPECT_EQ(v->stringOr("n", "-"), "-");
    EXPECT_EQ(v->stringOr("missing", "-"), "-");
    EXPECT_TRUE(v->trueAt("t"));
    EXPECT_FALSE(v->trueAt("f"));
    EXPECT_NE(v->findObject("o"), nullptr);
    EXPECT_EQ(v->findObject("id"), nullptr);
}

TEST(Json, CloneIsIndependentOfTheSourceArena) {
    Arena target;
    Value copy;
    std::string original = R"({"a":[1,"two",{"three":3.5}],"big":123456789012345678901})";
    {
        Arena source;
        auto v = parse(source, original);
        ASSERT_TRUE(v);
        copy = clone(target, *v);
    }
    EXPECT_EQ(toString(copy), original);
}

// A document far deeper than any reader takes (built by hand) copies without recursing, in
// arrays and objects alike, and the copy holds the whole chain.
TEST(Json, CloneOfADeepChainDoesNotRecurse) {
    constexpr size_t kDepth = 1'000'000;
    Arena source;
    Value root = Value::array();
    Value *at = &root;
    for (size_t i = 0; i < kDepth; ++i) {
        if (i % 2 == 0) {
            at->push(source, Value::object());
            at = &(*at)[0];
        } else {
            at->append(source, "k", Value::array());
            at = at->find("k");
        }
    }
    at->push(source, Value::string(source, "leaf"));
    Arena target;
    Value copy = clone(target, root);
    size_t depth = 0;
    const Value *walk = &copy;
    while (walk->isArray() || walk->isObject()) {
        ASSERT_EQ(walk->size(), 1u) << depth;
        walk = walk->isArray() ? &(*walk)[0] : &walk->memberBegin()->value;
        ++depth;
    }
    EXPECT_EQ(depth, kDepth + 1);
    ASSERT_TRUE(walk->isString());
    EXPECT_EQ(walk->asString(), "leaf");
    EXPECT_NE(walk->asString().data(), at->begin()->asString().data()); // copied, not shared
}

TEST(Json, EqualityIgnoresMemberOrderButNotKinds) {
    Arena a;
    auto x = parse(a, R"({"a":1,"b":[1,2]})");
    auto y = parse(a, R"({"b":[1,2],"a":1})");
    auto z = parse(a, R"({"b":[1,2],"a":1.0})");
    EXPECT_TRUE(equal(*x, *y));
    EXPECT_FALSE(equal(*x, *z));
}

TEST(Json, EscapingCoversEveryControlByte) {
    std::string in;
    for (int c = 0; c < 0x20; ++c)
        in.push_back(char(c));
    in += "\"\\\x7f\xc3\xa9";
    std::string out;
    appendQuoted(out, in);
    Arena a;
    auto back = parse(a, out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->asString(), in);
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(Json, StringsEndAndEscapeAtEveryPositionOfALongRun) {
    // The plain-run scan goes eight bytes at a time: a special byte anywhere must stop it.
    for (size_t at = 0; at < 20; ++at) {
        std::string run(at, 'a');
        std::string tail(11, 'b');
        Arena a;
        auto plain = json::parse(a, "\"" + run + "\"");
        ASSERT_TRUE(plain) << at;
        EXPECT_EQ(plain->asString(), run);
        auto escaped = json::parse(a, "\"" + run + "\\n" + tail + "\"");
        ASSERT_TRUE(escaped) << at;
        EXPECT_EQ(escaped->asString(), run + "\n" + tail);
        auto utf8 = json::parse(a, "\"" + run + "\xC3\xA9" + tail + "\"");
        ASSERT_TRUE(utf8) << at;
        EXPECT_EQ(utf8->asString(), run + "\xC3\xA9" + tail);
        for (char control : {'\x01', '\x1f', '\n'})
            EXPECT_FALSE(json::parse(a, "\"" + run + control + tail + "\"")) << at;
        EXPECT_EQ(json::parse(a, "\"" + run + "\x7f" + "\"")->asString(), run + "\x7f");
        EXPECT_EQ(json::parse(a, "\"" + run + " !#[]" + "\"")->asString(), run + " !#[]");
        json::ParseOptions borrow;
        borrow.borrowStrings = true;
        std::string text = "[\"" + run + "\",\"" + tail + "\\t\"]";
        auto both = json::parse(a, text, borrow);
        ASSERT_TRUE(both) << at;
        EXPECT_EQ((*both)[0].asString().data(), text.data() + 2); // the text's own bytes
        EXPECT_EQ((*both)[1].asString(), tail + "\t");
    }
}
