// The eight tools over fake runtimes: what each sends into the core, how a runtime is picked,
// and how replies become tool results.
#include "core/servers/mcp_tools.h"

#include "core/servers/mcp_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovra;
using namespace tovra::mcp;
using namespace std::chrono_literals;

namespace {

// Records every call; answers from the handler, else success with the request as data.
class FakeCore : public McpCore {
public:
    explicit FakeCore(std::string list = "[]") : list_(std::move(list)) {}

    std::optional<std::string> listTovras() override {
        ++lists;
        return list_;
    }
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        return record("socket", "", request);
    }
    std::optional<std::string> bridgeDispatch(std::string_view appId, std::string_view request) override {
        return record("bridge", appId, request);
    }

    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mu);
        return std::exchange(calls, {});
    }

    std::function<std::optional<std::string>(std::string_view)> reply;
    std::atomic<int> lists{0};

private:
    std::optional<std::string> record(std::string_view path, std::string_view app, std::string_view request) {
        {
            std::lock_guard lock(mu);
            calls.push_back(std::string(path) + " " + std::string(app) + " " + std::string(request));
        }
        if (reply)
            return reply(request);
        return R"({"id":"mcp","ok":true,"data":)" + std::string(request) + "}";
    }
    std::string list_;
    std::mutex mu;
    std::vector<std::string> calls;
};

std::string call(RuntimeRegistry &r, std::string_view params) {
    return answerMessage(r, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + std::string(params) + "}");
}

std::string result(std::string_view text, bool isError) {
    std::string out = R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":)";
    json::appendQuoted(out, text);
    return out + R"(}],"isError":)" + (isError ? "true" : "false") + "}}";
}

std::string rpcErr(int code, std::string_view message) {
    return R"({"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           std::string(message) + "\"}}";
}

TEST(McpToolsTest, MalformedCalls) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    struct Case {
        std::string params;
        std::string answer;
    };
    const Case cases[] = {
        {R"([])", rpcErr(-32602, "missing params")},
        {R"({"name":"tovra_query"})", rpcErr(-32602, "missing arguments")},
        {R"({"name":"tovra_query","arguments":[]})", rpcErr(-32602, "missing arguments")},
        {R"({"name":"tovra_query","arguments":{}})", result(R"({"error":"missing app_id"})", true)},
        {R"({"name":"tovra_query","arguments":{"app_id":7}})", result(R"({"error":"missing app_id"})", true)},
        {R"({"name":"nope","arguments":{"app_id":"a"}})", rpcErr(-32602, "unknown tool")},
        {R"({"name":"nope","arguments":{}})", result(R"({"error":"missing app_id"})", true)},
        {R"({"arguments":{"app_id":"a"}})", rpcErr(-32602, "unknown tool")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call(r, c.params), c.answer) << c.params;
    EXPECT_TRUE(main->takeCalls().empty());
}

// Each data tool sends its bridge action with app_id first and the arguments it knows in a
// fixed order, passed on unchanged (an extra data of a delete too).
TEST(McpToolsTest, DataToolsSendBridgeEnvelopes) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    struct Case {
        std::string params;
        std::string sent;
    };
    const Case cases[] = {
        {R"({"name":"tovra_query","arguments":{"query":{"limit":2},"collection":"c","app_id":"a","x":1}})",
         R"(bridge a {"id":"mcp","action":"data.list","params":{"app_id":"a","collection":"c","query":{"limit":2}}})"},
        {R"({"name":"tovra_create","arguments":{"app_id":"a","collection":"c","data":{"t":"\"q\""}}})",
         R"(bridge a {"id":"mcp","action":"data.create","params":{"app_id":"a","collection":"c","data":{"t":"\"q\""}}})"},
        {R"({"name":"tovra_update","arguments":{"app_id":"a","collection":"c","id":"r1","patch":{"n":2}}})",
         R"(bridge a {"id":"mcp","action":"data.update","params":{"app_id":"a","collection":"c","id":"r1","patch":{"n":2}}})"},
        {R"({"name":"tovra_delete","arguments":{"app_id":"a","collection":"c","id":"r1","data":{"k":1}}})",
         R"(bridge a {"id":"mcp","action":"data.delete","params":{"app_id":"a","collection":"c","data":{"k":1},"id":"r1"}})"},
    };
    for (const Case &c : cases) {
        std::string got = call(r, c.params);
        auto calls = main->takeCalls();
        ASSERT_EQ(calls.size(), 1u) << c.params;
        EXPECT_EQ(calls[0], c.sent);
        std::string request = c.sent.substr(c.sent.find('{'));
        EXPECT_EQ(got, result(R"({"id":"mcp","ok":true,"data":)" + request + "}", false));
    }
}

// A reply is an error result exactly when the envelope itself did not succeed; records that
// merely hold "ok":false are data.
TEST(McpToolsTest, RepliesBecomeResults) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    const std::string q = R"({"name":"tovra_query","arguments":{"app_id":"a","collection":"c"}})";
    struct Case {
        std::optional<std::string> reply;
        std::string text;
        bool isError;
    };
    const Case cases[] = {
        {R"({"id":"mcp","ok":false,"error":{"code":"NOT_FOUND_COLLECTION","message":"NotFoundCollection"}})",
         R"({"id":"mcp","ok":false,"error":{"code":"NOT_FOUND_COLLECTION","message":"NotFoundCollection"}})", true},
        {R"({"id":"mcp","ok":true,"data":{"items":[{"data":{"ok":false}}]}})",
         R"({"id":"mcp","ok":true,"data":{"items":[{"data":{"ok":false}}]}})", false},
        {R"({"data":{"ok":false},"ok":true})", R"({"data":{"ok":false},"ok":true})", false},
        {R"({"id":"other","ok":false})", R"({"id":"other","ok":false})", true},
        {R"({"id":"mcp","ok":true)", R"({"id":"mcp","ok":true)", true},
        {"not json", "not json", true},
        {std::nullopt, R"({"error":"dispatch null"})", true},
    };
    for (const Case &c : cases) {
        main->reply = [&](std::string_view) { return c.reply; };
        EXPECT_EQ(call(r, q), result(c.text, c.isError)) << c.text;
    }
}

// A slot's runtime that lists the tovra among its own entries serves it, ahead of the main
// runtime; any other tovra goes to the main runtime.
TEST(McpToolsTest, PicksTheRuntimeThatListsTheTovra) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>(R"([{"id":"both"},{"id":"mine"}])");
    auto dev = std::make_shared<FakeCore>(R"([{"id":"both"},{"id":"dev","meta":{"id":"inner"}}])");
    auto other = std::make_shared<FakeCore>("not a list");
    r.setMain(main.get(), main);
    r.add(other.get(), other);
    r.add(dev.get(), dev);
    auto query = [&](std::string_view app) {
        std::string params = R"({"name":"tovra_query","arguments":{"app_id":)";
        json::appendQuoted(params, app);
        return call(r, params + "}}");
    };
    for (std::string_view app : {"both", "dev"}) {
        query(app);
        EXPECT_EQ(dev->takeCalls().size(), 1u) << app;
        EXPECT_TRUE(main->takeCalls().empty()) << app;
    }
    for (std::string_view app : {"mine", "inner", "unknown", "dev\",\"x"}) {
        query(app);
        EXPECT_EQ(main->takeCalls().size(), 1u) << app;
        EXPECT_TRUE(dev->takeCalls().empty()) << app;
    }
    EXPECT_EQ(main->lists.load(), 0) << "the main runtime is not asked for its list";

    // tovra_apps: the main runtime's list, then each slot's in order.
    EXPECT_EQ(call(r, R"({"name":"tovra_apps"})"),
              result(R"([{"id":"both"},{"id":"mine"},{"id":"both"},{"id":"dev","meta":{"id":"inner"}}])", false));
    r.remove(dev.get(), false);
    EXPECT_EQ(call(r, R"({"name":"tovra_apps","arguments":5})"), result(R"([{"id":"both"},{"id":"mine"}])", false));
}

TEST(McpToolsTest, NoRuntime) {
    RuntimeRegistry r;
    EXPECT_EQ(call(r, R"({"name":"tovra_apps"})"), result("[]", false));
    for (const char *tool : {"tovra_query", "tovra_app", "tovra_configure", "tovra_oauth", "nope"})
        EXPECT_EQ(call(r, R"({"name":")" + std::string(tool) + R"(","arguments":{"app_id":"a"}})"),
                  result(R"({"error":"no runtime"})", true))
            << tool;
    // Without a main runtime, a slot serves only the tovras it lists.
    auto dev = std::make_shared<FakeCore>(R"([{"id":"d"}])");
    r.add(dev.get(), dev);
    EXPECT_EQ(call(r, R"({"name":"tovra_query","arguments":{"app_id":"x"}})"), result(R"({"error":"no runtime"})", true));
    EXPECT_NE(call(r, R"({"name":"tovra_query","arguments":{"app_id":"d"}})").find(R"("isError":false)"), std::string::npos);
}

// Settings and secrets are written one by one as texts; only confirmed writes count, the run
// goes through the socket verbs and decides "ran", and any failure makes the result an error.
TEST(McpToolsTest, Configure) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    EXPECT_EQ(call(r, R"({"name":"tovra_configure","arguments":{"app_id":"a","settings":{"site":"x","limit":5,"o":{"k":[1]}},"run":false}})"),
              result(R"({"ok":true,"settings_written":3,"secrets_written":0,"ran":false})", false));
    EXPECT_EQ(main->takeCalls(),
              (std::vector<std::string>{
                  R"(bridge a {"id":"mcp","action":"settings.set","params":{"key":"site","value":"x"}})",
                  R"(bridge a {"id":"mcp","action":"settings.set","params":{"key":"limit","value":"5"}})",
                  R"(bridge a {"id":"mcp","action":"settings.set","params":{"key":"o","value":"{\"k\":[1]}"}})",
              }));

    EXPECT_EQ(call(r, R"({"name":"tovra_configure","arguments":{"app_id":"a","secrets":{"token":"s3cret"},"settings":7}})"),
              result(R"({"ok":true,"settings_written":0,"secrets_written":1,"ran":true})", false));
    EXPECT_EQ(main->takeCalls(),
              (std::vector<std::string>{
                  R"(bridge a {"id":"mcp","action":"secrets.set","params":{"key":"token","value":"s3cret"}})",
                  R"(socket  {"id":"mcp","action":"scheduler.run_app","params":{"app_id":"a"}})",
              }));

    // The second setting and the run fail: the counts say what happened, and no value shows.
    main->reply = [](std::string_view req) -> std::optional<std::string> {
        if (req.find("\"b\"") != std::string_view::npos)
            return R"({"id":"mcp","ok":false,"error":{"code":"PERMISSION_DENIED","message":"x"},"data":{"ok":true}})";
        if (req.find("scheduler.run_app") != std::string_view::npos)
            return R"({"id":"mcp","ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: scheduler.run_app"}})";
        return R"({"id":"mcp","ok":true,"data":{}})";
    };
    std::string got = call(r, R"({"name":"tovra_configure","arguments":{"app_id":"a","settings":{"a":"va","b":"vb"},"secrets":{"c":"vc"},"run":"no"}})");
    EXPECT_EQ(got, result(R"({"ok":false,"settings_written":1,"secrets_written":1,"ran":false})", true));
    main->reply = [](std::string_view) { return std::nullopt; };
    EXPECT_EQ(call(r, R"({"name":"tovra_configure","arguments":{"app_id":"a","settings":{"a":"va"},"run":false}})"),
              result(R"({"ok":false,"settings_written":0,"secrets_written":0,"ran":false})", true));
}

TEST(McpToolsTest, AppDetail) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    const std::string q = R"({"name":"tovra_app","arguments":{"app_id":"notes"}})";
    struct Case {
        std::optional<std::string> reply;
        std::string text;
        bool isError;
    };
    const Case cases[] = {
        {R"({"id":"mcp","ok":true,"data":{"manifest":{"settings":{"s":1},"name":"N","extra":1,"id":"notes","collections":{"c":{}}},"ui":{"type":"Page","children":[]}}})",
         R"({"id":"notes","name":"N","collections":{"c":{}},"settings":{"s":1},"ui":{"type":"Page"}})", false},
        {R"({"id":"mcp","ok":true,"data":{"manifest":{"id":"notes"},"ui":"text"}})", R"({"id":"notes"})", false},
        {R"({"id":"mcp","ok":true,"data":{"manifest":[],"ui":{"type":7}}})", R"({"ui":{"type":7}})", false},
        {R"({"id":"mcp","ok":true,"data":{"manifest":{"id":"notes"},"ui":{"children":[]}}})", R"({"error":"detail failed"})", true},
        {R"({"id":"mcp","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"NotFoundTovra"}})", R"({"error":"detail failed"})", true},
        {"{", R"({"error":"detail failed"})", true},
        {std::nullopt, R"({"error":"detail failed"})", true},
    };
    for (const Case &c : cases) {
        main->reply = [&](std::string_view) { return c.reply; };
        EXPECT_EQ(call(r, q), result(c.text, c.isError)) << c.text;
    }
    EXPECT_EQ(main->takeCalls().front(), R"(socket  {"id":"mcp","action":"tovra.get","params":{"app_id":"notes"}})");
}

TEST(McpToolsTest, Oauth) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    r.setMain(main.get(), main);
    auto oauth = [&](std::string_view args) {
        return call(r, R"({"name":"tovra_oauth","arguments":{"app_id":"a")" + std::string(args) + "}}");
    };
    EXPECT_EQ(oauth(R"(,"provider":"p")"), result(R"x({"error":"missing action (authorize|poll|status|logout)"})x", true));
    EXPECT_EQ(oauth(R"(,"action":"poll")"), result(R"({"error":"missing provider"})", true));
    EXPECT_EQ(oauth(R"(,"action":"refresh","provider":"p")"), result(R"({"error":"action must be authorize|poll|status|logout"})", true));
    EXPECT_TRUE(main->takeCalls().empty());

    oauth(R"(,"action":"poll","provider":"p","clientId":"c")");
    oauth(R"(,"action":"authorize","provider":"p","tokenEndpoint":"t","scopes":["a","b"],"clientId":"c","other":1)");
    EXPECT_EQ(main->takeCalls(),
              (std::vector<std::string>{
                  R"(bridge a {"id":"mcp","action":"oauth.poll","params":{"provider":"p"}})",
                  R"(bridge a {"id":"mcp","action":"oauth.authorize","params":{"provider":"p","clientId":"c","scopes":["a","b"],"tokenEndpoint":"t"}})",
              }));
    main->reply = [](std::string_view) { return std::nullopt; };
    EXPECT_EQ(oauth(R"(,"action":"status","provider":"p")"), result(R"({"error":"dispatch failed"})", true));
}

// Taking a runtime out waits for the calls that copied it; calls from then on do not see it.
TEST(McpToolsTest, RemoveWaitsForCallsInProgress) {
    RuntimeRegistry r;
    auto main = std::make_shared<FakeCore>();
    std::atomic<bool> inCall{false}, release{false};
    main->reply = [&](std::string_view) -> std::optional<std::string> {
        inCall = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        return R"({"id":"mcp","ok":true,"data":1})";
    };
    r.setMain(main.get(), main);
    std::thread caller([&] { call(r, R"({"name":"tovra_query","arguments":{"app_id":"a"}})"); });
    while (!inCall)
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        r.remove(main.get(), true);
        removed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(removed.load()) << "removal returned while a call still used the runtime";
    EXPECT_EQ(call(r, R"({"name":"tovra_query","arguments":{"app_id":"a"}})"), result(R"({"error":"no runtime"})", true));
    release = true;
    caller.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    // Removing what is not there returns at once.
    r.remove(main.get(), true);
}

TEST(McpToolsTest, SlotsAreBounded) {
    RuntimeRegistry r;
    std::vector<std::shared_ptr<FakeCore>> cores;
    for (int i = 0; i < 18; ++i) {
        cores.push_back(std::make_shared<FakeCore>(R"([{"id":"s)" + std::to_string(i) + R"("}])"));
        r.add(cores.back().get(), cores.back());
    }
    std::string apps = call(r, R"({"name":"tovra_apps"})");
    EXPECT_NE(apps.find(R"(\"s15\")"), std::string::npos);
    EXPECT_EQ(apps.find(R"(\"s16\")"), std::string::npos);
    // The same runtime twice is asked twice and removed from both slots.
    r.remove(cores[0].get(), false);
    r.add(cores[16].get(), cores[16]);
    r.add(cores[16].get(), cores[16]);
    apps = call(r, R"({"name":"tovra_apps"})");
    EXPECT_EQ(apps.find(R"(\"s0\")"), std::string::npos);
    EXPECT_NE(apps.find(R"(\"s16\")"), std::string::npos);
    r.remove(cores[16].get(), false);
    EXPECT_EQ(call(r, R"({"name":"tovra_apps"})").find(R"(\"s16\")"), std::string::npos);
}

} // namespace
