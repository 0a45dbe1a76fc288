#include "TovraNativeRuntime/core/prop_resolver.h"

#include "TovraNativeRuntime/core/core_entries.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace tovra::native;

namespace {

Object obj(std::string_view text) { return parseJSON(text)->asObject(); }

// One real core for the file, on a data directory of its own.
class Resolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tovra-native-resolve-XXXXXX";
        dir_ = mkdtemp(tmpl);
        core_ = tovra_open(dir_.c_str());
        ASSERT_NE(core_, nullptr);
    }
    static void TearDownTestSuite() {
        tovra_close(core_);
        std::filesystem::remove_all(dir_);
    }
    void SetUp() override {
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        setenv("TZ", "UTC", 1);
        tzset();
        EvaluatorHandleAccess::install(core_);
    }
    void TearDown() override {
        EvaluatorHandleAccess::install(nullptr);
        setCoreEntries(nullptr);
    }
    static inline std::string dir_;
    static inline void *core_ = nullptr;
};

TEST_F(Resolve, TheCoreTypesPropsAndTheClientFormats) {
    EvalCtx ctx;
    ctx.state = Value(obj(R"({"state":{"price":1234.5,"n":3}})"));
    Object got = PropResolver::resolveProps(
        "Button",
        obj(R"({"label":{"op":"format","kind":"currency","value":{"op":"state","path":"/state/price"}},
                "clock":{"op":"now","interval":1},"onClick":{"action":"x"},"gone":null})"),
        ctx);
    EXPECT_EQ(toJSON(*got.find("label")), "\"$1,234.50\"");
    EXPECT_EQ(toJSON(*got.find("clock")), R"({"op":"now","interval":1})");
    EXPECT_EQ(toJSON(*got.find("onClick")), R"({"action":"x"})");
    EXPECT_TRUE(got.find("gone")->isNull());
}

TEST_F(Resolve, TheNowTextGoesToTheCore) {
    EvalCtx ctx;
    ctx.now = [] { return std::string("2023-11-14T22:13:20Z"); };
    Object got = PropResolver::resolveProps("Text", obj(R"({"content":{"op":"now"}})"), ctx);
    EXPECT_EQ(toJSON(*got.find("content")), "\"2023-11-14T22:13:20Z\"");
}

TEST_F(Resolve, TheContextsHandleWinsOverTheInstalledOne) {
    EvaluatorHandleAccess::install(nullptr);
    EvalCtx ctx;
    ctx.ffiHandle = core_;
    ctx.state = Value(obj(R"({"state":{"on":1}})"));
    Object got = PropResolver::resolveProps("Show", obj(R"({"when":{"op":"state","path":"/state/on"}})"), ctx);
    EXPECT_EQ(toJSON(Value(got)), R"({"when":true})");
}

TEST_F(Resolve, FallsBackToTheRawProps) {
    Object raw = obj(R"({"content":{"op":"no_such_operator"},"f":{"op":"format","kind":"date","value":1}})");
    uint64_t before = resolveCallCount();
    EXPECT_EQ(PropResolver::resolveProps("Text", raw, {}), raw) << "the core refuses: no client formats either";
    EXPECT_EQ(resolveCallCount() - before, 1u);

    EXPECT_TRUE(PropResolver::resolveProps("Text", std::nullopt, {}).empty());
    EXPECT_TRUE(PropResolver::resolveProps("Text", Object(), {}).empty());
    EXPECT_EQ(resolveCallCount() - before, 1u) << "empty props never reach the core";

    EvaluatorHandleAccess::install(nullptr);
    Object formatted = obj(R"({"f":{"op":"format","kind":"date","value":1}})");
    EXPECT_EQ(PropResolver::resolveProps("Text", formatted, {}), formatted) << "no handle: raw props, expressions kept";
    EXPECT_EQ(resolveCallCount() - before, 1u);
}

// A core that answers with fixed texts and records what it was given.
struct FakeCore {
    static inline const char *answer = nullptr;
    static inline std::string state, now;
    static char *resolve(void *, const char *, const char *, const char *s, const char *n) {
        state = s;
        now = n ? n : "<null>";
        return answer ? strdup(answer) : nullptr;
    }
};

TEST_F(Resolve, AnswersThatAreNoObjectGiveTheRawPropsFormatted) {
    static const CoreEntries fake = {&FakeCore::resolve, &tovra_parse_class_name, &tovra_free_string};
    setCoreEntries(&fake);
    Object raw = obj(R"({"f":{"op":"format","kind":"date","value":1700000000}})");
    for (const char *answer : {"[1]", "\"text\"", "{", "7"}) {
        FakeCore::answer = answer;
        EXPECT_EQ(toJSON(Value(PropResolver::resolveProps("Text", raw, {}))), R"({"f":"2023-11-14"})") << answer;
    }
    EXPECT_EQ(FakeCore::state, "{}") << "an absent state is an empty object";
    EXPECT_EQ(FakeCore::now, "<null>");
    FakeCore::answer = R"({"ok":1})";
    EvalCtx ctx;
    ctx.state = Value(7);
    EXPECT_EQ(toJSON(Value(PropResolver::resolveProps("Text", raw, ctx))), R"({"ok":1})");
    EXPECT_EQ(FakeCore::state, "7") << "a scalar state is written as its JSON";
}

// The state text is written once per tree: each new tree is read anew, one written in place
// too, and props without an expression are given no state at all.
TEST_F(Resolve, TheStateFollowsEveryNewTreeAndPlainPropsReadNone) {
    static const CoreEntries fake = {&FakeCore::resolve, &tovra_parse_class_name, &tovra_free_string};
    setCoreEntries(&fake);
    FakeCore::answer = "{}";
    const Object expr = obj(R"({"content":{"op":"state","path":"/state/n"}})");
    const Object plain = obj(R"({"content":"plain","level":2,"items":["a",{"b":1}]})");
    EvalCtx ctx;
    ctx.state = Value(obj(R"({"state":{"n":1}})"));
    PropResolver::resolveProps("Text", expr, ctx);
    EXPECT_EQ(FakeCore::state, R"({"state":{"n":1}})");
    PropResolver::resolveProps("Text", plain, ctx);
    EXPECT_EQ(FakeCore::state, "{}") << "no expression, no state";
    PropResolver::resolveProps("Text", expr, ctx);
    EXPECT_EQ(FakeCore::state, R"({"state":{"n":1}})") << "the same tree after a plain node";
    // The tree changed where it lies (its only holder writes it) and as a new tree.
    ctx.state->mutObject().set("state", Value(obj(R"({"n":2})")));
    PropResolver::resolveProps("Text", expr, ctx);
    EXPECT_EQ(FakeCore::state, R"({"state":{"n":2}})");
    for (int n = 3; n < 6; ++n) {
        ctx.state = Value(obj(R"({"state":{"n":)" + std::to_string(n) + "}}"));
        PropResolver::resolveProps("Text", expr, ctx);
        EXPECT_EQ(FakeCore::state, R"({"state":{"n":)" + std::to_string(n) + "}}");
    }
    // An expression in a list or deep in an object reads the state too.
    for (const char *deep : {R"({"items":[1,{"op":"state","path":"/state/n"}]})", R"({"a":{"b":{"op":"now"}}})"}) {
        FakeCore::state.clear();
        PropResolver::resolveProps("Text", obj(deep), ctx);
        EXPECT_EQ(FakeCore::state, R"({"state":{"n":5}})") << deep;
    }
}

TEST(JsonString, ScalarsAndUnwritableValues) {
    EXPECT_EQ(jsonString(Value("a")), "\"a\"");
    EXPECT_EQ(jsonString(std::nullopt), "null");
    EXPECT_FALSE(jsonString(Value(List{Value(std::numeric_limits<double>::infinity())})));
}

} // namespace
