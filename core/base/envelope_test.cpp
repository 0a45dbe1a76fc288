#include "core/base/envelope.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovra;


TEST(Envelope, WritersEscapeEveryText) {
    EXPECT_EQ(okEnvelope("a", "[1]"), R"({"id":"a","ok":true,"data":[1]})");
    std::string e = errorEnvelope("a\"b", "CODE", "line\nbreak \"quoted\" \\");
    EXPECT_EQ(e, R"({"id":"a\"b","ok":false,"error":{"code":"CODE","message":"line\nbreak \"quoted\" \\"}})");
    // An id from outside cannot add members.
    Arena a;
    auto v = json::parse(a, errorEnvelope(R"(x","ok":true,"y":")", "C", "m"));
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->trueAt("ok"));
    EXPECT_EQ(v->size(), 3u);
    EXPECT_EQ(errorReply("UNKNOWN_VERB", "unknown verb: x"),
              R"({"ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: x"}})");
    EXPECT_EQ(internalEnvelope("i", Error::OutOfMemory),
              R"({"id":"i","ok":false,"error":{"code":"INTERNAL","message":"OutOfMemory"}})");
}

TEST(Envelope, FixedBufferWriterRefusesWhatDoesNotFit) {
    char buf[64];
    EXPECT_TRUE(printErrorEnvelope(buf, sizeof buf, "1", "C", "m"));
    EXPECT_STREQ(buf, R"({"id":"1","ok":false,"error":{"code":"C","message":"m"}})");
    EXPECT_FALSE(printErrorEnvelope(buf, sizeof buf, "1", "C", std::string(100, 'x')));
}

TEST(Envelope, RewrapParsesTheInnerText) {
    struct Case {
        const char *inner, *out;
    } cases[] = {
        {R"({"ok":true,"data":{"a":1}})", R"({"id":"x","ok":true,"data":{"a":1}})"},
        {R"({"ok": true, "data" : 2 })", R"({"id":"x","ok": true, "data" : 2 })"}, // bytes kept
        {"{}", R"({"id":"x"})"},
        {R"({"id":"inner","ok":false,"error":{"code":"C","message":"m"}})",
         R"({"id":"x","ok":false,"error":{"code":"C","message":"m"}})"},
        {"not json", R"({"id":"x","ok":false,"error":{"code":"INTERNAL","message":"bad inner envelope"}})"},
        {"[1,2]", R"({"id":"x","ok":false,"error":{"code":"INTERNAL","message":"bad inner envelope"}})"},
        {"", R"({"id":"x","ok":false,"error":{"code":"INTERNAL","message":"bad inner envelope"}})"},
    };
    for (const Case &c : cases) {
        std::string out = rewrapEnvelope("x", c.inner);
        EXPECT_EQ(out, c.out) << c.inner;
        Arena a;
        EXPECT_TRUE(json::parse(a, out)) << out;
    }
    // Deeper than any reply carries: too large, not malformed.
    std::string deep = R"({"ok":true,"data":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(rewrapEnvelope("x", deep), R"({"id":"x","ok":false,"error":{"code":"RESOURCE_TOO_LARGE","message":"ResourceTooLarge"}})");
}

TEST(Envelope, SuccessMeansTopLevelOkTrue) {
    struct Case {
        const char *reply;
        bool ok;
    } cases[] = {
        {R"({"ok":true})", true},
        {R"({ "ok" : true })", true},
        {R"({"id":"a","ok":true,"data":null})", true},
        {R"({"ok":false,"error":{"code":"C","message":"m"},"data":{"ok":true}})", false},
        {R"({"ok":"true"})", false},
        {R"("ok":true)", false},
        {"[true]", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replySucceeded(c.reply), c.ok) << c.reply;
}

TEST(Envelope, RequestReadingRules) {
    Arena a;
    auto v = json::parse(a, R"({"id":5,"action":"x.y","params":[1]})");
    Request r = readRequest(*v);
    EXPECT_EQ(r.id, "");
    EXPECT_EQ(r.action, "x.y");
    EXPECT_TRUE(r.params.isObject());
    EXPECT_EQ(r.params.size(), 0u);
}

TEST(Envelope, MallocTextHandsOverWhatWasWritten) {
    MallocText t;
    EXPECT_FALSE(t.holds());
    t.reset(5);
    t.append("abc");
    t.append(std::string_view("de"));
    // A writer that counted short still gets all of its text.
    t.append(std::string(1000, 'x'));
    ASSERT_TRUE(t.holds());
    EXPECT_EQ(t.view(), "abcde" + std::string(1000, 'x'));
    char *p = t.release();
    EXPECT_FALSE(t.holds());
    EXPECT_EQ(std::string(p), "abcde" + std::string(1000, 'x'));
    std::free(p);
    t.reset(3);
    t.append("xy");
    t.clear();
    EXPECT_FALSE(t.holds());
    EXPECT_EQ(t.release(), nullptr);
}
