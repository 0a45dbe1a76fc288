#include "core/scripts/js_bindings.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <gtest/gtest.h>

namespace tovra::scripts {
namespace {

// A context with the bindings over a host whose bridge adapter records what it is sent and
// answers `reply`.
struct Harness {
    ScriptHost host;
    EnvMap env{{"HOME", "/home/u"}, {"PATH", "/bin"}};
    std::vector<std::string> requests;
    std::vector<std::string> appIds;
    std::string reply = R"({"id":"js","ok":true,"data":{"v":1}})";
    std::unique_ptr<JsRuntime> rt;

    Harness() {
        host.env = &env;
        host.windowId = 9;
        host.bridgeAdapter = [this](Arena &, uint64_t windowId, std::string_view appId, std::string_view request) {
            EXPECT_EQ(windowId, 9u);
            requests.emplace_back(request);
            appIds.emplace_back(appId);
            return Result<std::string>(reply);
        };
    }
    Status install() {
        rt = std::move(*JsRuntime::create());
        return installBindings(host, *rt);
    }
    // The JSON of `output`, or "EVAL " and the string form of what the code threw.
    std::string eval(std::string_view code) {
        if (!rt && !install())
            return "install failed";
        std::string wrapped = "try {\n" + std::string(code) + "\n} catch (e) { output = { thrown: String(e) }; }";
        std::string message;
        auto r = rt->evalToJson(wrapped, std::nullopt, "script.js", message);
        if (!r)
            return "FAILED " + message;
        Arena a;
        auto v = json::parse(a, *r);
        const json::Value *thrown = v && v->isObject() ? v->findString("thrown") : nullptr;
        return thrown ? "EVAL " + std::string(thrown->asString()) : *r;
    }
};

TEST(JsBindingsTest, UrlAndSearchParams) {
    Harness h;
    struct Case {
        std::string_view code;
        std::string_view want;
    } cases[] = {
        {"const u = new URL('b/c?x=1', 'app://h:8080/a/index.html');"
         "output = [u.href, u.hostname, u.port, u.search, u.pathname, u.protocol, u.hash, String(u)];",
         R"(["app://h:8080/a/b/c?x=1","h","8080","?x=1","/a/b/c","app:","","app://h:8080/a/b/c?x=1"])"},
        {"output = new URL('/root#f', 'http://x.y/a/b').href;", R"("http://x.y/root#f")"},
        {"const u = new URL('https://e.org'); output = [u.pathname, u.port, u.host];", R"(["/","","e.org"])"},
        {"const u = new URL('https://e.org/p?q=1&r=a%20b'); output = [u.searchParams.get('r'), u.search];",
         R"(["a b","?q=1&r=a%20b"])"},
        {"try { new URL('nope'); } catch (e) { output = [e instanceof TypeError, e.message]; }",
         R"([true,"Invalid URL: nope"])"},
        {"const p = new URLSearchParams('?a=1&a=2&b'); const all = p.getAll('a'); const b = p.get('b');"
         "p.set('a', 3); output = [all, b, p.toString(), p.get('zz'), p.has('b')];",
         R"([["1","2"],"","a=3&b=",null,true])"},
        {"const p = new URLSearchParams({x: 1, y: 'a b'}); p.append('x', 2); p.delete('y');"
         "const seen = []; p.forEach((v, k) => seen.push(k + v)); output = [p.toString(), seen, [...p]];",
         R"(["x=1&x=2",["x1","x2"],[["x","1"],["x","2"]]])"},
        {"output = [new URLSearchParams([['a', 1]]).toString(), new URLSearchParams(null).toString(),"
         " new URLSearchParams('a+b=%26').get('a+b')];",
         R"(["a=1","","&"])"},
        {"try { new URLSearchParams('a=%'); } catch (e) { output = e.name; }", R"("URIError")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
}

TEST(JsBindingsTest, ConsoleLinesReachTheLog) {
    log::setStderrEnabled(false);
    Harness h;
    uint64_t since = log::tail(0, 1).empty() ? 0 : log::tail(0, 1).back().seq;
    EXPECT_EQ(h.eval("console.warn('x', {a: 1}); console.error(new Error('boom'), null, 3);"
                     "const c = {}; c.c = c; console.log(c, [1]); console.info(); output = console.debug('d');"),
              "null");
    std::vector<std::string> lines;
    for (const log::Entry &e : log::tail(since, 100))
        if (e.scope == "runtime")
            lines.push_back(e.msg);
    EXPECT_EQ(lines, (std::vector<std::string>{"[script] WARN x {\"a\":1}", "[script] ERR boom null 3",
                                               "[script] [object Object] [1]", "[script] ", "[script] d"}));
    log::setStderrEnabled(true);
}

TEST(JsBindingsTest, Base64) {
    Harness h;
    struct Case {
        std::string_view code;
        std::string_view want;
    } cases[] = {
        {"output = [btoa(''), btoa('f'), btoa('fo'), btoa('foo'), atob(''), atob('Zm9vYg==')];",
         R"(["","Zg==","Zm8=","Zm9v","","foob"])"},
        {"output = atob(btoa('héllo ✓'));", R"("héllo ✓")"},
        {"output = btoa('é');", R"("w6k=")"},
        {"output = atob('ab');", "EVAL TypeError: atob: invalid base64"},
        {"output = atob('ab=c');", "EVAL TypeError: atob: invalid base64"},
        {"output = atob('Zm 9');", "EVAL TypeError: atob: invalid base64"},
        {"output = atob();", "EVAL TypeError: atob(string)"},
        {"output = btoa();", "EVAL TypeError: btoa(string)"},
        {"output = btoa({toString() { throw 1; }});", "EVAL TypeError: btoa: string required"},
        {"output = atob(Symbol());", "EVAL TypeError: atob: string required"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
}

TEST(JsBindingsTest, BridgeNativeBuildsTheRequest) {
    Harness h;
    struct Case {
        std::string_view code;
        std::string_view want;
        std::string_view request; // "" = none sent
    } cases[] = {
        {"output = __tovra_bridge('a', 'data.list', {collection: 'c'});", R"({"id":"js","ok":true,"data":{"v":1}})",
         R"({"id":"js","action":"data.list","params":{"collection":"c"}})"},
        {"output = __tovra_bridge(42, 'x\"y\\\\z', undefined);", R"({"id":"js","ok":true,"data":{"v":1}})",
         R"({"id":"js","action":"x\"y\\z","params":undefined})"},
        {"output = tovra.bridge('a', 'data.list');", R"({"v":1})", R"({"id":"js","action":"data.list","params":{}})"},
        {"output = tovra.data.update('a', 'c', 'i1', {n: 2});", R"({"v":1})",
         R"({"id":"js","action":"data.update","params":{"collection":"c","id":"i1","patch":{"n":2}}})"},
        {"output = tovra.secrets.list('a');", R"({"v":1})", R"({"id":"js","action":"secrets.list","params":{}})"},
        {"output = __tovra_bridge('a', 'b');", "EVAL TypeError: tovra.bridge(app_id, action, params)", ""},
        {"const o = {}; o.o = o; output = __tovra_bridge('a', 'b', o);",
         "EVAL TypeError: params not JSON-serializable", ""},
        {"output = __tovra_bridge('a', 'b', 1n);", "EVAL TypeError: params not JSON-serializable", ""},
        {"output = __tovra_bridge({toString() { throw 1; }}, 'b', {});", "EVAL TypeError: app_id must be string",
         ""},
        {"output = __tovra_bridge('a', Symbol(), {});", "EVAL TypeError: action must be string", ""},
    };
    for (const Case &c : cases) {
        h.requests.clear();
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
        EXPECT_EQ(h.requests, c.request.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{std::string(c.request)})
            << c.code;
    }
    EXPECT_EQ(h.appIds.at(1), "42");
}

TEST(JsBindingsTest, FailedRepliesThrowOnlyThroughTovraBridge) {
    Harness h;
    struct Case {
        std::string reply;
        std::string_view code;
        std::string_view want;
    } cases[] = {
        {R"({"id":"js","ok":false,"error":{"code":"NOT_FOUND_RECORD","message":"no such id"}})",
         "output = tovra.data.get('a', 'c', 'x');", "EVAL Error: [NOT_FOUND_RECORD] no such id"},
        {R"({"id":"js","ok":false})", "output = tovra.bridge('a', 'b', {});", "EVAL Error: [unknown] bridge failed"},
        {R"({"id":"js","ok":"true","data":1})", "output = tovra.bridge('a', 'b', {});",
         "EVAL Error: [unknown] bridge failed"},
        {R"({"id":"js","ok":false,"error":{"code":"X","message":"m"}})", "output = __tovra_bridge('a', 'b', {}).ok;",
         "false"},
        {"not json", "output = __tovra_bridge('a', 'b', {});", "EVAL TypeError: bridge dispatch failed"},
    };
    for (const Case &c : cases) {
        h.reply = c.reply;
        EXPECT_EQ(h.eval(c.code), c.want) << c.reply;
    }
    h.host.bridgeAdapter = [](Arena &, uint64_t, std::string_view, std::string_view) -> Result<std::string> {
        return fail(Error::Internal);
    };
    EXPECT_EQ(h.eval("output = __tovra_bridge('a', 'b', {});"), "EVAL TypeError: bridge dispatch failed");
}

// A script runs as the tovra that called it: naming another tovra's app id runs nothing.
TEST(JsBindingsTest, ACallNamingAnotherTovraIsRefused) {
    Harness h;
    h.host.callingApp = "mine";
    EXPECT_EQ(h.eval("output = [tovra.bridge('mine', 'data.list', {}), __tovra_bridge('theirs', 'data.list', {})];"),
              R"([{"v":1},{"id":"js","ok":false,"error":{"code":"PERMISSION_DENIED","message":"app_id is not the calling tovra"}}])");
    EXPECT_EQ(h.appIds, std::vector<std::string>{"mine"});
    EXPECT_EQ(h.eval("output = tovra.settings.get('theirs', 'k');"),
              "EVAL Error: [PERMISSION_DENIED] app_id is not the calling tovra");
}

TEST(JsBindingsTest, NativesNeedTheirHost) {
    Harness h;
    ASSERT_TRUE(h.install());
    JSObjectSetPrivate(JSContextGetGlobalObject(h.rt->context()), nullptr);
    for (std::string_view code : {"output = __tovra_bridge('a', 'b', {});", "output = btoa('x');", "output = atob('');"})
        EXPECT_EQ(h.eval(code), "EVAL TypeError: host not bound") << code;
    EXPECT_EQ(h.eval("output = __host_log('still logs');"), "null");
}

TEST(JsBindingsTest, ProcessEnvIsACopyOfTheHostsMap) {
    Harness h;
    EXPECT_EQ(h.eval("process.env.PATH = '/evil'; output = [process.env.HOME, Object.keys(process.env).length];"),
              R"(["/home/u",2])");
    EXPECT_EQ(h.env.at("PATH"), "/bin");
}

TEST(JsBindingsTest, PluginTableFromTheRegistrysManifests) {
    Harness h;
    h.host.pluginManifests = [] {
        return std::vector<PluginManifest>{
            {"fs", R"({"manifest":{"actions":[{"name":"read"},7,{"name":3},{"name":"wr\"ite"}]}})"},
            {"empty", R"({"manifest":{"actions":[]}})"},
            {"broken", "not json"},
            {"noactions", R"({"manifest":{"actions":{}}})"},
        };
    };
    EXPECT_EQ(h.eval("output = [Object.keys(tovra.plugins), Object.keys(tovra.plugins.fs), tovra.plugins.fs.read('a')];"),
              R"([["fs","empty"],["read","wr\"ite"],{"v":1}])");
    EXPECT_EQ(h.requests.back(), R"({"id":"js","action":"fs.read","params":{}})");
    Harness none;
    EXPECT_EQ(none.eval("output = tovra.plugins;"), "{}");
}

// process.env and the plugin table are made when first used: whatever a script does first,
// it sees plain objects with plain data members.
TEST(JsBindingsTest, EnvAndPluginTableActAsPlainObjects) {
    struct Case {
        const char *code, *want;
    } cases[] = {
        {"output = [Object.keys(process), Object.getOwnPropertyDescriptor(process.env, 'HOME')];",
         R"([["env"],{"value":"/home/u","writable":true,"enumerable":true,"configurable":true}])"},
        {"output = [JSON.stringify(process.env), 'HOME' in process.env, process.env.NOPE];",
         R"(["{\"HOME\":\"/home/u\",\"PATH\":\"/bin\"}",true,null])"},
        {"delete process.env.HOME; process.env.X = '1'; output = Object.keys(process.env);", R"(["PATH","X"])"},
        {"process.env = {A: 1}; output = process.env;", R"({"A":1})"},
        {"Object.freeze(process.env); process.env.Y = 2; output = [Object.isFrozen(process.env), process.env.Y];",
         "[true,null]"},
        {"Reflect.ownKeys = null; Object.defineProperty = null; output = Object.keys(process.env).length;", "2"},
        {"output = [Object.keys(tovra.plugins), typeof tovra.plugins.fs.read, Object.getPrototypeOf(tovra.plugins) "
         "=== Object.prototype];",
         R"([["fs"],"function",true])"},
        {"tovra.plugins = 5; output = tovra.plugins;", "5"},
    };
    for (const Case &c : cases) {
        Harness h;
        h.host.pluginManifests = [] {
            return std::vector<PluginManifest>{{"fs", R"({"manifest":{"actions":[{"name":"read"}]}})"}};
        };
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
    }
}

// The table lists the plugins known when the bindings were installed, read or not.
TEST(JsBindingsTest, PluginTableIsTakenAtBindingsTime) {
    Harness h;
    int calls = 0;
    h.host.pluginManifests = [&calls] {
        ++calls;
        return std::vector<PluginManifest>{{"fs", R"({"manifest":{"actions":[{"name":"read"}]}})"}};
    };
    EXPECT_EQ(h.eval("output = 1;"), "1");
    EXPECT_EQ(calls, 1);
    h.host.pluginManifests = [] { return std::vector<PluginManifest>{}; };
    EXPECT_EQ(h.eval("output = Object.keys(tovra.plugins);"), R"(["fs"])");
}

} // namespace
} // namespace tovra::scripts
