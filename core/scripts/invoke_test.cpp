#include "core/scripts/invoke.h"

#include "core/base/json.h"
#include "core/runtime/runtime.h"
#include "core/scripts/js_runtime.h"
#include "core/scripts/test_package.h"

#include <gtest/gtest.h>

namespace tovra::scripts {
namespace {

constexpr std::string_view kModule = R"JS(import { helper } from './lib.js';
let counter = 0;
export function ping(args, ctx) { return 'pong'; }
export function nothing() {}
export const five = () => 5;
export function echo(args) { return args; }
export async function chain() { const a = await Promise.resolve(1); const b = await Promise.resolve(a + 1); return b + 1; }
export function never() { return new Promise(() => {}); }
export function bad() { throw new Error('bad'); }
export function count() { counter += 1; return counter; }
export function now(args, ctx) { return ctx.now(); }
export function greet(args, ctx) { return [ctx.t('hello', { name: 'A' }), ctx.t('hello'), ctx.t('missing'), ctx.t.hello]; }
export function view(args, ctx) { return [ctx.state, ctx.form, ctx.settings, ctx.scope.extra === undefined ? null : ctx.scope.extra]; }
export function write(args, ctx) { ctx.setState({ a: 1, b: 2 }); ctx.setState(null); ctx.setState(5); return 'ok'; }
export function viaDispatch(args, ctx) { return ctx.dispatch('data.nope', {}); }
export function spin() { for (;;) {} }
export function cyclic() { const o = {}; o.o = o; return o; }
export default { "q\"b\\t\tn": (args) => 'odd' };
)JS";

using testing::expectReply;

std::string package(std::string_view id, std::string_view module) { return testing::packageWithModule(id, module); }

struct Fixture {
    runtime::Runtime rt{runtime::RuntimeOptions{}};
    ScriptHost host;
    std::vector<std::string> requests;

    Fixture() {
        EXPECT_TRUE(rt.installTovra(package("demo", kModule)));
        EXPECT_TRUE(rt.installTovra(package("plain", "")));
        host.bridgeAdapter = [this](Arena &arena, uint64_t windowId, std::string_view appId, std::string_view req) {
            requests.emplace_back(req);
            return rt.handleBridgeRequest(arena, windowId, appId, req);
        };
    }
    Result<std::string> call(std::string_view fn, std::string_view args = "", std::string_view scope = "",
                             std::optional<int64_t> now = std::nullopt, std::string_view app = "demo") {
        ScriptEnv env{&host, 0, now};
        return invoke(env, rt, app, fn, args, scope);
    }
};

std::string ok(std::string_view data) { return R"({"ok":true,"data":)" + std::string(data) + "}"; }
std::string err(std::string_view message) { return formatError(message); }

TEST(InvokeTest, ResultsOfTheCall) {
    Fixture f;
    struct Case {
        std::string_view fn;
        std::string_view args;
        std::string want; // a text ending in a line feed is a prefix
    } cases[] = {
        {"ping", "", ok(R"({"result":"pong"})")},
        {"nothing", "", ok("{}")},
        {"five", "", ok(R"({"result":5})")},
        {"echo", R"({"k":[1,"é"]})", ok(R"({"result":{"k":[1,"é"]}})")},
        {"echo", "", ok(R"({"result":{}})")},
        {"chain", "", ok(R"({"result":3})")},
        {"never", "", ok("null")},
        {"q\"b\\t\tn", "", ok(R"({"result":"odd"})")},
        {"count", "", ok(R"({"result":1})")},
        {"count", "", ok(R"({"result":1})")}, // a fresh module every call
        {"bad", "", R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: bad\nbad@prelude.js:)"},
        {"nope", "", R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: scripts.nope not found\n)"},
        {"toString", "", ok(R"({"result":"[object Undefined]"})")}, // inherited members count, called without this
        {"cyclic", "", R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"TypeError: )"},
        {"viaDispatch", "", R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: [VALIDATION_MANIFEST] )"},
    };
    for (const Case &c : cases) {
        auto r = f.call(c.fn, c.args);
        ASSERT_TRUE(r) << c.fn << " " << errorName(r.error());
        expectReply(*r, c.want, c.fn);
    }
}

TEST(InvokeTest, ErrorsInsteadOfAnEnvelope) {
    Fixture f;
    EXPECT_EQ(f.call("ping", "", "", std::nullopt, "ghost").error(), Error::NotFoundTovra);
    EXPECT_EQ(f.call("ping", "", "", std::nullopt, "plain").error(), Error::NotFoundScripts);
    // Arguments and scope become code: only JSON may get there.
    EXPECT_EQ(f.call("echo", "1; globalThis.x = 1").error(), Error::BadJson);
    EXPECT_EQ(f.call("echo", "{}", "{} // ").error(), Error::BadJson);
    setEvaluationTimeLimit(0.3);
    EXPECT_EQ(f.call("spin").error(), Error::ScriptTimeout);
    setEvaluationTimeLimit(kDefaultTimeLimitSeconds);
    EXPECT_EQ(*f.call("ping"), ok(R"({"result":"pong"})"));
}

TEST(InvokeTest, AModuleThatFailsAtTopLevel) {
    Fixture f;
    ASSERT_TRUE(f.rt.installTovra(package("boom", "export function f() { return 1; }\nthrow new TypeError('top');")));
    EXPECT_EQ(*f.call("f", "", "", std::nullopt, "boom"), err("TypeError: top"));
    ASSERT_TRUE(f.rt.installTovra(package("syntax", "export function f( {")));
    auto r = f.call("f", "", "", std::nullopt, "syntax");
    EXPECT_TRUE(r->starts_with(R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"SyntaxError: )")) << *r;
    EXPECT_EQ(r->find("\\n"), std::string::npos) << *r;
    // A default export that is not an object leaves only the named exports.
    ASSERT_TRUE(f.rt.installTovra(package("def", "export default 5;\nexport function g() { return 2; }")));
    EXPECT_EQ(*f.call("g", "", "", std::nullopt, "def"), ok(R"({"result":2})"));
    ASSERT_TRUE(f.rt.installTovra(package("obj", "const h = () => 'h';\nexport default { h };\nexport function g() {}")));
    EXPECT_EQ(*f.call("h", "", "", std::nullopt, "obj"), ok(R"({"result":"h"})"));
}

TEST(InvokeTest, CtxOverTheScope) {
    Fixture f;
    std::string scope = R"({"state":{"n":1},"settings":{"s":true},"t":{"hello":"Hi {name} {other}","name":"x"},"extra":7})";
    EXPECT_EQ(*f.call("greet", "", scope), ok(R"({"result":["Hi A {other}","Hi {name} {other}","missing","Hi {name} {other}"]})"));
    EXPECT_EQ(*f.call("view", "", scope), ok(R"({"result":[{"n":1},{},{"s":true},7]})"));
    EXPECT_EQ(*f.call("view"), ok(R"({"result":[{},{},{},null]})"));
    EXPECT_EQ(*f.call("greet"), ok(R"({"result":["hello","hello","missing",null]})"));
    struct Case {
        std::optional<int64_t> now;
        std::string want;
    } cases[] = {{12, ok(R"({"result":12})")}, {-5, ok(R"({"result":-5})")}};
    for (const Case &c : cases)
        EXPECT_EQ(*f.call("now", "", "", c.now), c.want);
    auto clock = f.call("now");
    EXPECT_GT(std::stoll(clock->substr(clock->find(':', 20) + 1)), 1700000000000LL);
}

TEST(InvokeTest, SetStateWritesEachMemberInOrder) {
    Fixture f;
    EXPECT_EQ(*f.call("write"), ok(R"({"result":"ok"})"));
    EXPECT_EQ(f.requests, (std::vector<std::string>{
                              R"({"id":"js","action":"setState","params":{"statePath":"/state/a","value":1}})",
                              R"({"id":"js","action":"setState","params":{"statePath":"/state/b","value":2}})"}));
    Arena a;
    auto state = f.rt.readAppState(a, "demo", "/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(json::toString(*state), R"({"a":1,"b":2})");
}

TEST(InvokeTest, TheCallBodyLines) {
    std::string body = callBody("a\"pp", "f\tn", "", "", 7, -5);
    EXPECT_TRUE(body.starts_with("const __args = {};\nconst __scope = {};\nconst __app_id = \"a\\\"pp\";\n"
                                 "const __window_id = 7;\nconst __now_override = -5;\nconst ctx = "))
        << body;
    EXPECT_NE(body.find("const __fn = __mod[\"f\\tn\"];\n"), std::string::npos);
    EXPECT_TRUE(body.ends_with("const __result = await __fn(__args, ctx);\noutput = { result: __result };\n"));
    EXPECT_NE(callBody("a", "f", "[1]", "null", 0, std::nullopt).find("const __now_override = null;\n"),
              std::string::npos);
}

} // namespace
} // namespace tovra::scripts
