// The window, state and handler entries over the real runtime, through the C interface.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/handler_path.h"
#include "core/api/runtime_adapter.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <map>
#include <mutex>
#include <vector>

using namespace tovra;
using namespace tovra::api;

using tovra::api::test_support::Sink;
using tovra::api::test_support::take;

namespace {

constexpr std::string_view kDemo =
    R"({"manifest":{"id":"demo","version":"1.0.0","name":"Demo","permissions":["data:read"],"state":{"count":0}},)"
    R"("ui":{"type":"Page","children":[{"type":"Text"}]}})";

constexpr std::string_view kOther =
    R"({"manifest":{"id":"other","version":"1.0.0","name":"Other","state":{"secret":"b-only"}},"ui":{"type":"Page"}})";

struct Opened {
    std::string dir;
    Core *core = nullptr;
    explicit Opened(bool startWorker = true) {
        char tmpl[] = "/tmp/tovra-window-test-XXXXXX";
        dir = mkdtemp(tmpl);
        OpenOptions o;
        o.startWorker = startWorker;
        o.makeRuntime = [](Core &c) {
            RuntimeWiring w;
            w.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
                if (id == "demo")
                    return std::optional<std::string>(std::string(kDemo));
                if (id == "other")
                    return std::optional<std::string>(std::string(kOther));
                return std::optional<std::string>();
            };
            return makeRuntimePort(c, std::move(w));
        };
        core = openCore(dir.c_str(), o);
    }
    ~Opened() {
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
};

TEST(HandlerPathTest, BadHandlersAndAnEmptyList) {
    Opened h;
    ASSERT_NE(h.core, nullptr);
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, 0, "a", "not json", nullptr)),
              R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler not JSON"}})");
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, 0, "a", "5", nullptr)),
              R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler must be obj or array"}})");
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, 0, "a", "[]", nullptr)), R"({"ok":true,"data":{"results":[]}})");
}

TEST(HandlerPathTest, StepsBecomeBridgeRequests) {
    Opened h;
    Sink s;
    uint64_t w = tovra_window_attach(h.core, "demo", Sink::call, &s, nullptr);
    ASSERT_NE(w, 0u);
    std::string reply = take(tovra_dispatch_handler(
        h.core, w, "demo",
        R"([{"action":"setState","params":{"statePath":"/state/count","value":2}},7,{"params":{}},{"action":"scripts.go"}])",
        nullptr));
    EXPECT_EQ(reply, R"({"ok":true,"data":{"results":[{"id":"handler","ok":true,"data":{}},)"
                     R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler step not object"}},)"
                     R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler missing action"}},)"
                     R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"NotFoundScripts"}}]}})");
    EXPECT_EQ(s.take(), std::vector<std::string>{
                            R"({"type":"event","kind":"state.changed","path":"/state/count","value":2})"});
    EXPECT_EQ(take(tovra_dispatch_handler(h.core, 0, "demo", R"({"action":7})", nullptr)),
              R"({"ok":false,"error":{"code":"BAD_HANDLER","message":"handler action not string"}})");
}

TEST(HandlerPathTest, ParamsAreEvaluatedAgainstTheWindowsState) {
    Opened h;
    uint64_t w = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    ASSERT_TRUE(tovra_state_mutate(h.core, w, "/state/count", "5", false));
    EXPECT_EQ(take(tovra_dispatch_handler(
                  h.core, w, "demo",
                  R"({"action":"setState","params":{"statePath":"/state/copy","value":{"op":"state","path":"/state/count"}}})",
                  nullptr)),
              R"({"id":"handler","ok":true,"data":{}})");
    EXPECT_NE(take(tovra_state_snapshot(h.core, w)).find(R"("copy":5)"), std::string::npos);
    // An evaluation error ends the whole call without a reply; the steps before it ran.
    EXPECT_EQ(tovra_dispatch_handler(h.core, w, "demo",
                                     R"([{"action":"setState","params":{"statePath":"/state/z","value":1}},)"
                                     R"({"action":"setState","params":{"value":{"op":"nope"}}}])",
                                     nullptr),
              nullptr);
    EXPECT_NE(take(tovra_state_snapshot(h.core, w)).find(R"("z":1)"), std::string::npos);
}

// A window of another tovra is no scope for this tovra's handler: its params are bound to
// the caller's own focused window, as the bridge would resolve the window too.
TEST(HandlerPathTest, AWindowOfAnotherTovraLendsItNoState) {
    Opened h;
    uint64_t mine = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    uint64_t theirs = tovra_window_attach(h.core, "other", nullptr, nullptr, nullptr);
    ASSERT_NE(mine, 0u);
    ASSERT_NE(theirs, 0u);
    EXPECT_EQ(take(tovra_dispatch_handler(
                  h.core, theirs, "demo",
                  R"({"action":"setState","params":{"statePath":"/state/copy","value":{"op":"state","path":"/state/secret"}}})",
                  nullptr)),
              R"({"id":"handler","ok":true,"data":{}})");
    std::string snap = take(tovra_state_snapshot(h.core, mine));
    EXPECT_EQ(snap.find("b-only"), std::string::npos) << snap;
    EXPECT_NE(snap.find(R"("copy":null)"), std::string::npos) << snap;
    EXPECT_EQ(take(tovra_state_snapshot(h.core, theirs)).find("copy"), std::string::npos);
    // Its own state still binds.
    EXPECT_EQ(take(tovra_dispatch_handler(
                  h.core, theirs, "demo",
                  R"({"action":"setState","params":{"statePath":"/state/n","value":{"op":"state","path":"/state/count"}}})",
                  nullptr)),
              R"({"id":"handler","ok":true,"data":{}})");
    EXPECT_NE(take(tovra_state_snapshot(h.core, mine)).find(R"("n":0)"), std::string::npos);
}

// The confirm dialog through the session: accepting runs the pending onConfirm through the
// handler path on the loop's own thread, after the action let go of the tovra's mutex.
TEST(HandlerPathTest, ConfirmAcceptRunsOnConfirmThroughTheSession) {
    Opened h;
    Sink s;
    uint64_t w = tovra_window_attach(h.core, "demo", Sink::call, &s, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(take(tovra_bridge_dispatch_session(
                  h.core, w, "demo",
                  R"({"id":"c","action":"app.confirm","params":{"title":"Delete?",)"
                  R"("onConfirm":{"action":"setState","params":{"statePath":"/state/done","value":true}}}})")),
              R"({"id":"c","ok":true,"data":{}})");
    EXPECT_EQ(s.take(), std::vector<std::string>{
                            R"({"type":"event","kind":"state.changed","path":"/state/_ui/_confirm","value":)"
                            R"({"show":true,"title":"Delete?","description":"","confirmLabel":"Confirm",)"
                            R"("cancelLabel":"Cancel","color":"primary"}})"});
    EXPECT_EQ(take(tovra_bridge_dispatch_session(h.core, w, "demo", R"({"id":"a","action":"app.confirm.accept"})")),
              R"({"id":"a","ok":true,"data":{"accepted":true}})");
    EXPECT_EQ(s.take(), (std::vector<std::string>{
                            R"({"type":"event","kind":"state.changed","path":"/state/_ui/_confirm","value":{"show":false}})",
                            R"({"type":"event","kind":"state.changed","path":"/state/done","value":true})"}));
    EXPECT_EQ(take(tovra_bridge_dispatch_session(h.core, w, "demo", R"({"id":"a","action":"app.confirm.accept"})")),
              R"({"id":"a","ok":true,"data":{"accepted":false}})");
}

TEST(HandlerPathTest, SessionStateCarriesTheRowScope) {
    Opened h;
    uint64_t w = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    Arena a;
    json::Value root = sessionStateWithExtra(*h.core, a, w, R"({"item":{"n":1},"state":"shadow"})");
    EXPECT_EQ(root.findObject("manifest")->stringOr("id", ""), "demo");
    EXPECT_EQ(json::toString(*root.find("item")), R"({"n":1})");
    EXPECT_EQ(root.stringOr("state", ""), "shadow");
    EXPECT_TRUE(sessionStateWithExtra(*h.core, a, 0, "").isNull());
}

TEST(WindowEntriesTest, FailureValues) {
    Opened h;
    EXPECT_EQ(tovra_bridge_dispatch_session(h.core, 0, nullptr, "{}"), nullptr);
    EXPECT_EQ(tovra_state_snapshot(h.core, 0), nullptr);
    EXPECT_FALSE(tovra_state_mutate(h.core, 0, "/state/x", "1", true));
    EXPECT_EQ(tovra_window_attach(nullptr, "a", Sink::call, nullptr, nullptr), 0u);
    EXPECT_EQ(tovra_window_attach(h.core, "nope", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(tovra_scheduler_next_fire(nullptr), 0);
    tovra_free_string(nullptr);
    tovra_window_detach(h.core, 0);
    tovra_window_detach(nullptr, 1);
    EXPECT_EQ(tovra_dispatch_handler(nullptr, 0, "a", "[]", nullptr), nullptr);
    EXPECT_EQ(tovra_dispatch_handler(h.core, 0, nullptr, "[]", nullptr), nullptr);
    uint64_t w = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    EXPECT_FALSE(tovra_state_mutate(h.core, w, "/state/x", "not json", true));
    EXPECT_FALSE(tovra_state_mutate(h.core, w, "state/x", "1", true));
    EXPECT_FALSE(tovra_state_bootstrap_namespace(h.core, w, "state", "[1]"));
    EXPECT_FALSE(tovra_state_bootstrap_namespace(h.core, w, nullptr, "{}"));
}

// Shared and window namespaces through the C interface and the loop.
TEST(WindowEntriesTest, RoutedWritesReachTheRightSinks) {
    Opened h;
    Sink mainSink, sideSink;
    uint64_t main = tovra_window_attach(h.core, "demo", Sink::call, &mainSink, nullptr);
    uint64_t side = tovra_window_attach(h.core, "demo", Sink::call, &sideSink, "side");
    ASSERT_NE(main, 0u);
    ASSERT_NE(side, 0u);
    EXPECT_EQ(tovra_window_attach(h.core, "demo", Sink::call, &mainSink, "main"), main);
    EXPECT_EQ(take(tovra_bridge_dispatch_session(
                  h.core, 0, "demo", R"({"id":"p5","action":"setState","params":{"statePath":"/state/count","value":3}})")),
              R"({"id":"p5","ok":true,"data":{}})");
    const std::string want = R"({"type":"event","kind":"state.changed","path":"/state/count","value":3})";
    EXPECT_EQ(mainSink.take(), std::vector<std::string>{want});
    EXPECT_EQ(sideSink.take(), std::vector<std::string>{want});
    EXPECT_EQ(take(tovra_state_snapshot(h.core, side)), R"({"state":{"count":3},"settings":{},"t":{},"form":{}})");

    EXPECT_TRUE(tovra_state_mutate(h.core, main, "/form/name", "\"Ann\"", true));
    EXPECT_EQ(mainSink.take().size(), 1u);
    EXPECT_TRUE(sideSink.take().empty());
    EXPECT_EQ(take(tovra_state_snapshot(h.core, side)).find("Ann"), std::string::npos);
    EXPECT_TRUE(tovra_state_bootstrap_namespace(h.core, main, "state", R"({"count":0,"x":1})"));
    EXPECT_EQ(take(tovra_state_snapshot(h.core, side)), R"({"state":{"count":3,"x":1},"settings":{},"t":{},"form":{}})");

    tovra_window_detach(h.core, side);
    EXPECT_TRUE(tovra_state_mutate(h.core, main, "/state/count", "4", true));
    EXPECT_TRUE(sideSink.take().empty());
    EXPECT_EQ(mainSink.take().size(), 1u);
}

// The runtime a real handle gets: packages come from the provider, the system tovra is
// loaded at open, the visibility verb writes the background row.
TEST(DefaultRuntimeTest, OverTheHandlesProvider) {
    char tmpl[] = "/tmp/tovra-default-rt-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    OpenOptions o;
    o.makeRuntime = makeDefaultRuntime;
    Core *core = openCore(dir.c_str(), o);
    ASSERT_NE(core, nullptr);
    ASSERT_NE(runtimeOf(*core), nullptr);
    ASSERT_TRUE(core->provider->putTovra("demo", kDemo, 1));
    ASSERT_TRUE(core->provider->putTovra("tovra", R"({"manifest":{"id":"tovra","version":"1.0.0","name":"System"},"ui":{"type":"Page"}})", 1));
    EXPECT_NE(tovra_window_attach(core, "demo", nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(runtimeOf(*core)->isLoaded("tovra"));
    std::string req = R"({"id":"v","action":"window.set_visibility","params":{"app_id":"demo","visible":true}})";
    take(tovra_dispatch_inproc(core, req.data(), req.size()));
    EXPECT_TRUE(core->provider->isBackgroundActive("demo"));
    closeCore(core);

    core = openCore(dir.c_str(), o);
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(runtimeOf(*core)->isLoaded("tovra"));
    EXPECT_FALSE(runtimeOf(*core)->isLoaded("demo"));
    closeCore(core);
    std::filesystem::remove_all(dir);
}

// Eight threads write through the loop and attach and detach windows; no sink hears of a
// write after its detach returned.
TEST(WindowEntriesTest, ConcurrentWritesAndDetachesThroughTheLoop) {
    Opened h;
    struct Counting {
        std::atomic<bool> detached{true};
        std::atomic<int> late{0};
        static void call(void *ctx, const char *) {
            auto *c = static_cast<Counting *>(ctx);
            if (c->detached.load())
                c->late.fetch_add(1);
        }
    };
    std::vector<Counting> sinks(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string role = "r" + std::to_string(t);
            for (int i = 0; i < 50; ++i) {
                sinks[t].detached = false;
                uint64_t w = tovra_window_attach(h.core, "demo", Counting::call, &sinks[t], role.c_str());
                std::string req = R"({"id":")" + std::to_string(i) +
                                  R"(","action":"setState","params":{"statePath":"/state/n","value":1}})";
                std::string reply = take(tovra_bridge_dispatch_session(h.core, w, "demo", req.c_str()));
                EXPECT_NE(reply.find(R"("ok":true)"), std::string::npos);
                tovra_state_mutate(h.core, w, "/form/x", "1", true);
                tovra_window_detach(h.core, w);
                sinks[t].detached = true;
            }
        });
    for (auto &th : threads)
        th.join();
    for (auto &s : sinks)
        EXPECT_EQ(s.late.load(), 0);
}

std::string inproc(void *h, std::string_view request) {
    return take(tovra_dispatch_inproc(h, request.data(), request.size()));
}

// The visibility verb, and the window-aware state verbs with their errors in order.
TEST(WindowVerbsTest, VisibilityAndStateVerbs) {
    Opened h;
    EXPECT_EQ(inproc(h.core, R"({"id":"v","action":"window.set_visibility","params":{"visible":true}})"),
              R"({"id":"v","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.app_id"}})");
    EXPECT_EQ(inproc(h.core, R"({"id":"v","action":"window.set_visibility","params":{"app_id":"a","visible":true}})"),
              R"({"id":"v","ok":true,"data":{"visible":true}})");
    uint64_t w = tovra_window_attach(h.core, "demo", nullptr, nullptr, nullptr);
    inproc(h.core, R"({"id":"v","action":"window.set_visibility","params":{"app_id":"demo","visible":true}})");
    EXPECT_TRUE(runtimeOf(*h.core)->isVisible("demo"));
    inproc(h.core, R"({"id":"v","action":"window.set_visibility","params":{"app_id":"demo","visible":1}})");
    EXPECT_FALSE(runtimeOf(*h.core)->isVisible("demo"));

    std::string win = std::to_string(w);
    struct Case {
        std::string request, reply;
    } cases[] = {
        {R"({"id":"m","action":"state.mutate","params":{"path":"/state/a"}})",
         R"({"id":"m","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.window_id"}})"},
        {R"({"id":"m","action":"state.mutate","params":{"window_id":0,"path":"/state/a"}})",
         R"({"id":"m","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.window_id"}})"},
        {R"({"id":"m","action":"state.mutate","params":{"window_id":)" + win + "}}",
         R"({"id":"m","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.path"}})"},
        {R"({"id":"m","action":"state.mutate","params":{"window_id":999,"path":"/state/a"}})",
         R"({"id":"m","ok":false,"error":{"code":"NO_WINDOW","message":"window not found"}})"},
        {R"({"id":"m","action":"state.mutate","params":{"window_id":)" + win + R"(,"path":"state/a"}})",
         R"({"id":"m","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad path"}})"},
        {R"({"id":"m","action":"state.mutate","params":{"window_id":)" + win + R"(,"path":"/state/a","value":[1]}})",
         R"({"id":"m","ok":true,"data":{}})"},
        {R"({"id":"b","action":"state.bootstrap_namespace","params":{"window_id":)" + win + R"(,"namespace":"x/y"}})",
         R"({"id":"b","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad path"}})"},
        {R"({"id":"b","action":"state.bootstrap_namespace","params":{"window_id":)" + win +
             R"(,"namespace":"form","value":{"f":1}}})",
         R"({"id":"b","ok":true,"data":{}})"},
        {R"({"id":"s","action":"window.state_snapshot","params":{"window_id":)" + win + "}}",
         R"({"id":"s","ok":true,"data":{"state":{"count":0,"a":[1]},"settings":{},"t":{},"form":{"f":1}}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inproc(h.core, c.request), c.reply) << c.request;
}

} // namespace
