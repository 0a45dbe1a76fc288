// The script verbs and the handler path's script steps, through the C interface, over the
// real runtime and loop.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/base/json.h"
#include "core/scripts/js_runtime.h"
#include "core/scripts/test_package.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;

namespace {

constexpr std::string_view kModule = R"JS(
export function ping() { return 'pong'; }
export function nothing() {}
export function five() { return 5; }
export function never() { return new Promise(() => {}); }
export function bad() { throw new Error('bad'); }
export function echo(args) { return args; }
export function now(args, ctx) { return ctx.now(); }
export function scope(args, ctx) { return ctx.state; }
export function row(args, ctx) { return ctx.scope.row; }
export function bump(args, ctx) { ctx.setState({ n: (ctx.state.n || 0) + 1 }); return tovra.bridge('demo', 'data.nope', {}); }
export function other(args, ctx) { return __tovra_bridge('other', 'setState', { statePath: '/state/hit', value: 1 }); }
export function spin() { for (;;) {} }
)JS";

using tovra::scripts::testing::expectReply;
using tovra::scripts::testing::packageWithModule;

struct Opened {
    std::string dir;
    Core *core = nullptr;
    Opened() {
        dir = test_support::tempDir("tovra-script-test");
        OpenOptions o;
        o.makeRuntime = [](Core &c) {
            RuntimeWiring w;
            w.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
                if (id == "demo")
                    return std::optional<std::string>(packageWithModule("demo", kModule, R"({"n":0})"));
                if (id == "plain")
                    return std::optional<std::string>(packageWithModule("plain", ""));
                if (id == "other")
                    return std::optional<std::string>(packageWithModule("other", "", R"({"secret":"b-only"})"));
                return std::optional<std::string>();
            };
            return makeRuntimePort(c, std::move(w));
        };
        core = openCore(dir.c_str(), o);
        EXPECT_TRUE(runtimeOf(*core)->launchApp("demo"));
    }
    ~Opened() {
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
    std::string send(std::string_view request) { return take(tovra_dispatch_inproc(core, request.data(), request.size())); }
    std::string invoke(std::string_view params, std::string_view id = "i") {
        return send(R"({"id":")" + std::string(id) + R"(","action":"scripts.invoke","params":)" + std::string(params) +
                    "}");
    }
    std::string eval(std::string_view params) {
        return send(R"({"id":"e1","action":"script.eval","params":)" + std::string(params) + "}");
    }
};

std::string error(std::string_view id, std::string_view code, std::string_view message) {
    std::string out = R"({"id":")" + std::string(id) + R"(","ok":false,"error":{"code":")" + std::string(code) +
                      R"(","message":)";
    json::appendQuoted(out, message);
    return out + "}}";
}

TEST(ScriptVerbsTest, Eval) {
    Opened h;
    struct Case {
        std::string_view params;
        std::string want; // a text not ending in "}" is a prefix
    } cases[] = {
        {R"({"script":"output = input.a + 1;","input":{"a":41}})", R"({"id":"e1","ok":true,"data":42})"},
        {"{}", error("e1", "VALIDATION_MANIFEST", "missing params.script")},
        {R"({"script":5})", error("e1", "VALIDATION_MANIFEST", "missing params.script")},
        {R"({"script":""})", R"({"id":"e1","ok":true,"data":null})"},
        {R"({"script":"var output = 1;"})", R"({"id":"e1","ok":true,"data":null})"},
        {R"({"script":"output = await Promise.resolve(7);"})", R"({"id":"e1","ok":true,"data":7})"},
        {R"({"script":"output = input;"})", R"({"id":"e1","ok":true,"data":null})"},
        {R"({"script":"this is ("})", R"({"id":"e1","ok":false,"error":{"code":"EVAL","message":"SyntaxError: )"},
        {R"({"script":"throw new Error('x');"})", R"({"id":"e1","ok":false,"error":{"code":"EVAL","message":"Error: x\n)"},
        // No calling tovra: the script's bridge calls name any tovra and run on this thread.
        {R"({"script":"output = tovra.bridge('other', 'setState', {statePath: '/state/v', value: 3});"})",
         R"({"id":"e1","ok":true,"data":{}})"},
    };
    for (const Case &c : cases) {
        expectReply(h.eval(c.params), c.want, c.params);
    }
    Arena a;
    auto v = runtimeOf(*h.core)->readAppState(a, "other", "/state/v");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::toString(*v), "3");
}

TEST(ScriptVerbsTest, InvokeAnswers) {
    Opened h;
    struct Case {
        std::string_view params;
        std::string want; // a text not ending in "}" is a prefix
    } cases[] = {
        {R"({"app_id":"demo","fn":"ping"})", R"({"id":"i","ok":true,"data":{"result":"pong"}})"},
        {R"({"app_id":"demo","fn":"nothing"})", R"({"id":"i","ok":true,"data":{}})"},
        {R"({"app_id":"demo","fn":"five"})", R"({"id":"i","ok":true,"data":{"result":5}})"},
        {R"({"app_id":"demo","fn":"never"})", R"({"id":"i","ok":true,"data":null})"},
        {R"({"app_id":"demo","fn":"echo","args":[1,{"x":"é"}]})", R"({"id":"i","ok":true,"data":{"result":[1,{"x":"é"}]}})"},
        {R"({"app_id":"demo","fn":"bad"})", R"({"id":"i","ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: bad\n)"},
        {R"({"app_id":"demo","fn":"nope"})",
         R"({"id":"i","ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: scripts.nope not found\n)"},
        {R"({"app_id":"ghost","fn":"ping"})", error("i", "NOT_FOUND_TOVRA", "app not running")},
        {R"({"app_id":"plain","fn":"ping"})", error("i", "NOT_FOUND_TOVRA", "app not running")},
        {R"({"app_id":"demo"})", error("i", "VALIDATION_MANIFEST", "missing params.fn")},
        {R"({"fn":"ping"})", error("i", "VALIDATION_MANIFEST", "missing params.app_id")},
        {R"({"app_id":"demo","fn":"now","now":12.9})", R"({"id":"i","ok":true,"data":{"result":12}})"},
        {R"({"app_id":"demo","fn":"now","now":-5})", R"({"id":"i","ok":true,"data":{"result":-5}})"},
        {R"({"app_id":"demo","fn":"now","now":-0.5})", R"({"id":"i","ok":true,"data":{"result":0}})"},
        {R"({"app_id":"demo","fn":"now","now":1e300})", R"({"id":"i","ok":true,"data":{"result":1)"},
        {R"({"app_id":"demo","fn":"now","now":"123"})", R"({"id":"i","ok":true,"data":{"result":1)"},
        // A failing bridge call inside the function throws "[CODE] message".
        {R"({"app_id":"demo","fn":"bump"})",
         R"({"id":"i","ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: [VALIDATION_MANIFEST] )"},
    };
    for (const Case &c : cases) {
        expectReply(h.invoke(c.params), c.want, c.params);
    }
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"ping"})", R"(a\"b)"), R"({"id":"a\"b","ok":true,"data":{"result":"pong"}})");
    ASSERT_TRUE(runtimeOf(*h.core)->launchApp("plain"));
    EXPECT_EQ(h.invoke(R"({"app_id":"plain","fn":"ping"})"), error("i", "SCRIPT_ERROR", "NotFoundScripts"));
}

TEST(ScriptVerbsTest, InvokeScopeIsTheChosenWindowOfTheTovra) {
    Opened h;
    // Without a window the scope is empty.
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"scope"})"), R"({"id":"i","ok":true,"data":{"result":{}}})");
    uint64_t mine = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    uint64_t theirs = tovra_window_attach(h.core, "other", nullptr, nullptr, nullptr);
    ASSERT_NE(mine, 0u);
    ASSERT_TRUE(tovra_state_mutate(h.core, mine, "/state/n", "4", false));
    for (std::string w : {std::to_string(mine), std::to_string(theirs), std::string("\"1\""), std::string("999")}) {
        std::string got = h.invoke(R"({"app_id":"demo","fn":"scope","window_id":)" + w + "}");
        EXPECT_EQ(got, R"({"id":"i","ok":true,"data":{"result":{"n":4}}})") << w;
    }
    // setState writes the tovra's state through the loop, the bridge error then throws.
    h.invoke(R"({"app_id":"demo","fn":"bump"})");
    std::string snap = take(tovra_state_snapshot(h.core, mine));
    EXPECT_NE(snap.find(R"("n":5)"), std::string::npos) << snap;
}

// A script acts only as its own tovra.
TEST(ScriptVerbsTest, ABridgeCallNamingAnotherTovraRunsNothing) {
    Opened h;
    ASSERT_TRUE(runtimeOf(*h.core)->launchApp("other"));
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"other"})"),
              R"({"id":"i","ok":true,"data":{"result":{"id":"js","ok":false,"error":{"code":"PERMISSION_DENIED","message":"app_id is not the calling tovra"}}}})");
    Arena a;
    auto hit = runtimeOf(*h.core)->readAppState(a, "other", "/state/hit");
    EXPECT_TRUE(!hit || hit->isNull());
}

TEST(ScriptVerbsTest, ARunawayScriptEndsWithScriptTimeout) {
    Opened h;
    scripts::setEvaluationTimeLimit(0.3);
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"spin"})"), error("i", "SCRIPT_ERROR", "ScriptTimeout"));
    EXPECT_EQ(h.eval(R"({"script":"await 0; for (;;) {}"})"), error("e1", "EVAL", "ScriptTimeout"));
    scripts::setEvaluationTimeLimit(scripts::kDefaultTimeLimitSeconds);
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"ping"})"), R"({"id":"i","ok":true,"data":{"result":"pong"}})");
}

TEST(ScriptVerbsTest, HandlerStepsCallScriptFunctions) {
    Opened h;
    uint64_t w = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, w, "demo", R"({"action":"scripts.echo","params":{"k":1}})", nullptr)),
              R"({"ok":true,"data":{"result":{"k":1}}})");
    // Params are evaluated against the window's state; the scope carries the extra members.
    std::string list = take(tovra_dispatch_handler(
        h.core, w, "demo",
        R"([{"action":"scripts.echo","params":{"n":{"op":"state","path":"/state/n"}}},{"action":"scripts.row"},)"
        R"({"action":"scripts.nope"}])",
        R"({"row":{"id":"r1"}})"));
    EXPECT_TRUE(list.starts_with(R"({"ok":true,"data":{"results":[{"ok":true,"data":{"result":{"n":0}}},)"
                                 R"({"ok":true,"data":{"result":{"id":"r1"}}},)"
                                 R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: scripts.nope not found\n)"))
        << list;
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, 0, "ghost", R"({"action":"scripts.ping"})", nullptr)),
              R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"NotFoundTovra"}})");
}

// Inputs at the edges: a big script, deep and odd JSON, text the engine cannot represent
// as given. Each gets its one answer.
TEST(ScriptVerbsTest, InputsAtTheEdges) {
    Opened h;
    std::string big = "let s = 0;\n";
    while (big.size() < (size_t(1) << 20))
        big += "s += 1; // filler line of a large script text\n";
    big += "output = s > 0;";
    std::string params = R"({"script":)";
    json::appendQuoted(params, big);
    EXPECT_EQ(h.eval(params + "}"), R"({"id":"e1","ok":true,"data":true})");
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_EQ(h.invoke(R"({"app_id":"demo","fn":"echo","args":)" + deep + "}"),
              R"({"id":"i","ok":true,"data":{"result":)" + deep + "}}");
    // A lone surrogate escape is JSON but no UTF-8: it reads as U+FFFD, and a script's own lone
    // surrogate leaves as U+FFFD too, never as an escape a strict reader refuses.
    EXPECT_EQ(h.eval(R"({"script":"output = input.length;","input":"\ud800x"})"), R"({"id":"e1","ok":true,"data":2})");
    EXPECT_EQ(h.eval(R"({"script":"output = input;","input":"\ud800x"})"), "{\"id\":\"e1\",\"ok\":true,\"data\":\"\xEF\xBF\xBDx\"}");
    EXPECT_EQ(h.eval(R"({"script":"output = ['\\udc00', '\\ud83d\\ude00'];"})"),
              "{\"id\":\"e1\",\"ok\":true,\"data\":[\"\\ufffd\",\"\xF0\x9F\x98\x80\"]}");
    // A NUL inside the script text is a character of it, not its end.
    EXPECT_EQ(h.eval(R"({"script":"output = 'a\u0000b'.length;"})"), R"({"id":"e1","ok":true,"data":3})");
    // A bridge request past the runtime's size limit is refused, not sent.
    EXPECT_EQ(h.eval(R"({"script":"output = __tovra_bridge('demo', 'setState', { statePath: '/state/x', value: 'x'.repeat(1 << 20) }).error.code;"})"),
              R"({"id":"e1","ok":true,"data":"RESOURCE_TOO_LARGE"})");
}

// Calls on many threads at once each run in an engine of their own; their bridge calls
// queue on the loop.
TEST(ScriptVerbsTest, ConcurrentCallsShareNothing) {
    Opened h;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string n = std::to_string(t * 100 + i);
                if (h.invoke(R"({"app_id":"demo","fn":"echo","args":)" + n + "}") ==
                    R"({"id":"i","ok":true,"data":{"result":)" + n + "}}")
                    good.fetch_add(1);
                h.invoke(R"({"app_id":"demo","fn":"bump"})");
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(good.load(), 60);
}

} // namespace
