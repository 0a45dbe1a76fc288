#include "core/scripts/js_runtime.h"

#include "core/base/thread.h"
#include "core/scripts/js_text.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovra::scripts {
namespace {

// The JSON of `output`, or "EVAL " / the error name and the message.
std::string run(std::string_view code, std::optional<std::string_view> input = std::nullopt) {
    auto rt = JsRuntime::create();
    if (!rt)
        return std::string(errorName(rt.error()));
    std::string message;
    auto r = (*rt)->evalToJson(code, input, "script.js", message);
    if (!r)
        return std::string(errorName(r.error())) + " " + message;
    return *r;
}

TEST(JsRuntimeTest, OutputInputAndAwait) {
    struct Case {
        std::string_view code;
        std::optional<std::string_view> input;
        std::string want;
    } cases[] = {
        {"output = input.a + 1;", R"({"a":41})", "42"},
        {"", std::nullopt, "null"},
        {"var output = 1;", std::nullopt, "null"},
        {"let output = 1;", std::nullopt, "null"},
        {"output = await Promise.resolve(7);", std::nullopt, "7"},
        {"output = await new Promise(() => {});", std::nullopt, "null"},
        {"output = [input, 'é\\u0000x'];", "null", R"([null,"é\u0000x"])"},
        // A value the serialiser drops answers null, never the text undefined.
        {"output = function () {};", std::nullopt, "null"},
        {"output = 1; throw new Error('late');", std::nullopt, "Eval Error: late\n"},
    };
    for (const Case &c : cases) {
        std::string got = run(c.code, c.input);
        if (c.want.ends_with("\n"))
            EXPECT_TRUE(got.starts_with(c.want)) << c.code << " -> " << got;
        else
            EXPECT_EQ(got, c.want) << c.code;
    }
}

TEST(JsRuntimeTest, FailuresCarryTheEngineText) {
    EXPECT_TRUE(run("this is not (").starts_with("Eval SyntaxError: ")) << run("this is not (");
    // A throw inside the function: its message, a line feed and the stack.
    std::string thrown = run("function f() { throw new Error('bad'); }\nf();");
    EXPECT_TRUE(thrown.starts_with("Eval Error: bad\nf@script.js:")) << thrown;
    // A thrown value without message or stack is its string form.
    EXPECT_EQ(run("throw 5;"), "Eval Error: 5");
    EXPECT_EQ(run("await Promise.reject('no');"), "Eval Error: no");
    // A result that cannot be serialised fails in the epilogue, with its text.
    std::string cyclic = run("const o = {}; o.o = o; output = o;");
    EXPECT_TRUE(cyclic.starts_with("Eval TypeError: ")) << cyclic;
    EXPECT_EQ(run("output = 10n;").substr(0, 15), "Eval TypeError:");
}

TEST(JsRuntimeTest, ExceptionTextIsCutAtACharacterBoundary) {
    // 'é' is two bytes: 1023 bytes of text would end inside one.
    std::string got = run("throw new Error('x' + 'é'.repeat(800));");
    ASSERT_TRUE(got.starts_with("Eval Error: x"));
    std::string text = got.substr(5);
    EXPECT_LE(text.size(), kMaxExceptionText);
    EXPECT_EQ(text.size(), kMaxExceptionText - 1); // "Error: x" is 8 bytes, then whole 'é's
    EXPECT_NE(static_cast<unsigned char>(text.back()), 0xC3);
}

TEST(JsRuntimeTest, TextsKeepEveryCharacterAcrossTheEngine) {
    // A NUL and a stray byte neither end nor empty the text; the stray byte becomes U+FFFD.
    std::string code = std::string("output = 'a\0b' + '", 18) + "\xff" + "' + 'ç😀';";
    EXPECT_EQ(run(code), "\"a\\u0000b\xef\xbf\xbd\xc3\xa7\xf0\x9f\x98\x80\"");
    // Lone surrogates come back as U+FFFD.
    std::string out;
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    appendUtf8FromUtf16(out, lone, 4);
    EXPECT_EQ(out, "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    // A cut sequence replaces only its own bytes.
    EXPECT_EQ(utf16FromUtf8("\xe2\x82x"), std::u16string(u"\uFFFD\uFFFDx"));
    EXPECT_EQ(utf16FromUtf8("\xed\xa0\x80"), std::u16string(u"\uFFFD\uFFFD\uFFFD")); // an encoded surrogate
}

TEST(JsRuntimeTest, TheTimeLimitEndsTheCallAndItsContext) {
    setEvaluationTimeLimit(0.3);
    struct Case {
        std::string_view code;
    } cases[] = {{"for (;;) {}"}, {"await null; for (;;) {}"}, {"output = 1; while (true) {}"}};
    for (const Case &c : cases)
        EXPECT_EQ(run(c.code), "ScriptTimeout ") << c.code;
    auto rt = JsRuntime::create();
    ASSERT_TRUE(rt);
    std::string message;
    EXPECT_EQ((*rt)->evalToJson("for (;;) {}", std::nullopt, "s.js", message).error(), Error::ScriptTimeout);
    EXPECT_EQ((*rt)->evalPrelude("1").error(), Error::ScriptTimeout);
    setEvaluationTimeLimit(kDefaultTimeLimitSeconds);
    // The thread's next context runs normally.
    EXPECT_EQ(run("output = 3;"), "3");
}

TEST(JsRuntimeTest, ThreadsRunContextsOfTheirOwnAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                if (run("output = input * 2;", std::to_string(t * 100 + i)) == std::to_string((t * 100 + i) * 2))
                    good.fetch_add(1);
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(good.load(), 80);
}

// Runaway recursion is the script's RangeError on any thread, small stacks included.
TEST(JsRuntimeTest, DeepRecursionIsAnErrorNotACrash) {
    const std::string_view code = "function f(n) { return f(n + 1) + 1; } f(0);";
    EXPECT_TRUE(run(code).starts_with("Eval Error: Maximum call stack size exceeded")) << run(code);
    std::string onSmallStack;
    auto t = spawnThread(size_t(512) << 10, [&] { onSmallStack = run(code); });
    ASSERT_TRUE(t);
    t->join();
    // With little stack left even the error's text may not be made (sanitizer builds use
    // more stack per frame); the call still fails cleanly.
    EXPECT_TRUE(onSmallStack.starts_with("Eval ")) << onSmallStack;
}

TEST(JsRuntimeTest, TypeErrorsUseTheGlobalConstructor) {
    auto rt = JsRuntime::create();
    ASSERT_TRUE(rt);
    JSGlobalContextRef ctx = (*rt)->context();
    JSValueRef err = (*rt)->makeTypeError("host not bound");
    EXPECT_EQ(valueToUtf8(ctx, err).value_or(""), "TypeError: host not bound");
    EXPECT_EQ((*rt)->exceptionText(err), "TypeError: host not bound");
}

} // namespace
} // namespace tovra::scripts
