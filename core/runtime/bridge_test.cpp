#include "core/runtime/runtime.h"
#include "core/runtime/test_support.h"

#include <gtest/gtest.h>

namespace tovra::runtime {
namespace {

using testing::errorCodeOf;
using testing::RecordingSink;
using testing::RuntimeFixture;

json::Value parse(Arena &a, std::string_view text) { return json::parse(a, text).value(); }

std::string codeOf(RuntimeFixture &f, std::string_view app, std::string_view request, uint64_t window = 0) {
    Arena a;
    return errorCodeOf(a, f.parsed(a, app, request, window));
}

// Requests that must be refused, each with its code, each leaving the state as it was.
TEST(BridgeTest, BadRequestsGetTheirCodeAndChangeNothing) {
    RuntimeFixture f;
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    std::string before = *f.rt->snapshotWindow(w, true);
    struct Case {
        std::string_view app, request, reply;
    } cases[] = {
        {"demo", R"({"id":"p1","action":"scheduler.run_app","params":{}})",
         R"({"id":"p1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"unknown action: scheduler.run_app"}})"},
        {"nope", R"({"id":"p2","action":"data.list","params":{"collection":"notes"}})",
         R"({"id":"p2","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"NotFoundTovra"}})"},
        {"bare", R"({"id":"p9","action":"settings.set","params":{"key":"site","value":"x"}})",
         R"({"id":"p9","ok":false,"error":{"code":"PERMISSION_DENIED","message":"permission settings:write not granted"}})"},
        {"demo", "not json", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request envelope"}})"},
        {"demo", "[1]", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request envelope"}})"},
        {"demo", R"({"id":"d","id":"e","action":"setState"})",
         R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request envelope"}})"},
        {"demo", R"({"id":"n","params":{}})",
         R"({"id":"n","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"unknown action: "}})"},
        {"demo", R"({"id":7,"action":"setState","params":[]})",
         R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params"}})"},
        {"demo", R"({"id":"m","action":"setState","params":{"value":1}})",
         R"({"id":"m","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.statePath"}})"},
        {"demo", R"({"id":"b","action":"setState","params":{"statePath":"state/x","value":1}})",
         R"({"id":"b","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.statePath"}})"},
        {"demo", R"({"id":"b","action":"setState","params":{"path":"","value":1}})",
         R"({"id":"b","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.path"}})"},
        {"demo", R"({"id":"b","action":"setState","params":{"statePath":5}})",
         R"({"id":"b","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.statePath"}})"},
        {"demo", R"({"id":"q\"x","action":"router.push","params":{}})",
         R"({"id":"q\"x","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.path"}})"},
        {"demo", R"({"id":"r","action":"router.set_active","params":{"key":""}})",
         R"({"id":"r","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.key"}})"},
        {"demo", R"({"id":"l","action":"runtime.set_locale"})",
         R"({"id":"l","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.locale"}})"},
        {"demo", R"({"id":"o","action":"tovra.open","params":{}})",
         R"({"id":"o","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.id"}})"},
        {"demo", R"({"id":"o","action":"tovra.open","params":{"id":"bare"}})",
         R"({"id":"o","ok":false,"error":{"code":"FEATURE_NOT_AVAILABLE","message":"FeatureNotAvailable"}})"},
        {"demo", R"({"id":"t","action":"window.setMenubarTitle","params":{"title":"x"}})",
         R"({"id":"t","ok":false,"error":{"code":"FEATURE_NOT_AVAILABLE","message":"FeatureNotAvailable"}})"},
        {"demo", R"({"id":"u","action":"oauth.status","params":{}})",
         R"({"id":"u","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"unknown action: oauth.status"}})"},
        {"demo", R"({"id":"d","action":"data.list","params":{"collection":"other"}})",
         R"({"id":"d","ok":false,"error":{"code":"NOT_FOUND_COLLECTION","message":"NotFoundCollection"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.call(c.app, c.request), c.reply) << c.request;
    // A window write for a tovra without any window has no session to write into.
    EXPECT_EQ(codeOf(f, "bare", R"({"id":"f","action":"setState","params":{"statePath":"/form/x","value":1}})"),
              "NO_SESSION");
    EXPECT_EQ(*f.rt->snapshotWindow(w, true), before);
}

TEST(BridgeTest, RequestSizeLimit) {
    RuntimeFixture f;
    ASSERT_TRUE(f.rt->launchApp("demo"));
    std::string prefix = R"({"id":"big","action":"setState","params":{"statePath":"/state/blob","value":")";
    std::string suffix = "\"}}";
    std::string exact = prefix + std::string(1048576 - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ(exact.size(), 1048576u);
    EXPECT_EQ(f.call("demo", exact), R"({"id":"big","ok":true,"data":{}})");
    std::string over = prefix + std::string(1048577 - prefix.size() - suffix.size(), 'y') + suffix;
    EXPECT_EQ(f.call("demo", over),
              R"({"id":"","ok":false,"error":{"code":"RESOURCE_TOO_LARGE","message":"ResourceTooLarge"}})");
    Arena a;
    EXPECT_EQ(f.rt->readAppState(a, "demo", "/state/blob")->asString()[0], 'x'); // the big write lost nothing
}

// A window of another tovra, or an unknown id, stands for the calling tovra's focused window.
TEST(BridgeTest, WindowsOfOtherTovrasAreNeverWrittenFor) {
    RuntimeFixture f;
    RecordingSink demoSink, bareSink;
    uint64_t demoWin = f.rt->attachWindow("demo", "", RecordingSink::call, &demoSink).value();
    uint64_t bareWin = f.rt->attachWindow("bare", "", RecordingSink::call, &bareSink).value();
    EXPECT_EQ(f.call("bare", R"({"id":"x","action":"setState","params":{"statePath":"/form/a","value":1}})", demoWin),
              R"({"id":"x","ok":true,"data":{}})");
    EXPECT_TRUE(demoSink.take().empty());
    EXPECT_EQ(bareSink.take().size(), 1u);
    Arena a;
    EXPECT_EQ(parse(a, *f.rt->snapshotWindow(demoWin, false)).findObject("form")->size(), 0u);
    EXPECT_EQ(json::toString(*parse(a, *f.rt->snapshotWindow(bareWin, false)).find("form")), R"({"a":1})");
    f.call("bare", R"({"id":"y","action":"setState","params":{"statePath":"/form/b","value":2}})", 999);
    EXPECT_EQ(bareSink.take().size(), 1u);
}

TEST(BridgeTest, ServedUiHasTheConfirmTemplateAndDefaults) {
    RuntimeFixture f;
    Arena a;
    auto reply = f.parsed(a, "demo", R"({"id":"p7","action":"tovra.getUi"})");
    ASSERT_TRUE(reply.trueAt("ok"));
    const json::Value &ui = *reply.find("data");
    const json::Value &children = *ui.find("children");
    const json::Value &last = children[children.size() - 1];
    EXPECT_EQ(last.findObject("props")->stringOr("id", ""), "__tv_confirm");
    // Renderers match a node's own id: every template node carries it beside props.id.
    const json::Value &confirmModal = (*last.find("children"))[0];
    const json::Value &buttons = *confirmModal.find("children");
    for (const json::Value *n : {&last, &confirmModal, &buttons[0], &buttons[1]})
        EXPECT_EQ(n->stringOr("id", "(none)"), n->findObject("props")->stringOr("id", "")) << json::toString(*n);
    EXPECT_EQ(buttons[1].stringOr("id", ""), "__confirm_ok");
    // Defaults fill what is missing and leave present keys alone, whatever their value.
    EXPECT_EQ(json::toString(*ui.find("props")), R"({"title":"Demo","dismissable":true})");
    EXPECT_EQ(json::toString(*children[0].find("props")), R"({"content":"hello","color":"default","size":"md"})");
    EXPECT_EQ(json::toString(*children[1].find("props")), R"({"content":"kept","color":null,"size":"lg"})");
    EXPECT_EQ(json::toString(*children[4].find("props")), R"({"level":2,"color":"default"})");
    // Toast defaults in a list of actions, and for a lone toast handler.
    const json::Value &list = *children[2].findObject("props")->find("onClick");
    EXPECT_EQ(json::toString(*list[0].find("params")),
              R"({"message":"saved","color":"default","duration":4000,"position":"top"})");
    EXPECT_EQ(list[1].findObject("params")->find("duration"), nullptr);
    const json::Value &lone = *children[3].findObject("props")->find("onClick");
    EXPECT_EQ(json::toString(*lone.find("params")),
              R"({"message":"one","duration":100,"color":"default","position":"top"})");
    // The template's own nodes get their defaults too.
    const json::Value &modal = last.find("children")->operator[](0);
    EXPECT_EQ(modal.findObject("props")->stringOr("color", ""), "primary");

    // The stored package is untouched: getManifest serves it as installed.
    auto manifest = f.parsed(a, "demo", R"({"id":"m","action":"tovra.getManifest"})");
    const json::Value &pkg = *manifest.find("data");
    EXPECT_EQ(pkg.findObject("ui")->find("children")->size(), 5u);
    EXPECT_NE(pkg.findObject("manifest")->findObject("scripts"), nullptr);
}

TEST(BridgeTest, UiWithoutRoomForTheTemplateIsServedWithoutIt) {
    RuntimeFixture f;
    f.packages["odd"] = R"({"manifest":{"id":"odd"},"ui":{"type":"Page","children":"x"}})";
    f.packages["noui"] = R"({"manifest":{"id":"noui"}})";
    EXPECT_EQ(f.call("odd", R"({"id":"u","action":"tovra.getUi"})"),
              R"({"id":"u","ok":true,"data":{"type":"Page","children":"x","props":{"dismissable":true}}})");
    EXPECT_EQ(codeOf(f, "noui", R"({"id":"u","action":"tovra.getUi"})"), "NOT_FOUND_FIELD");
}

TEST(BridgeTest, RouterPushPopAndActiveKey) {
    RuntimeFixture f;
    RecordingSink s;
    uint64_t w = f.rt->attachWindow("demo", "", RecordingSink::call, &s).value();
    Arena a;
    auto pushed = f.parsed(a, "demo", R"({"id":"p8","action":"router.push","params":{"path":"/detail","params":{"n":1}}})");
    ASSERT_TRUE(pushed.trueAt("ok"));
    const json::Value &data = *pushed.find("data");
    EXPECT_EQ(data.stringOr("key", ""), "main");
    EXPECT_EQ(data.stringOr("id", "").size(), 26u);
    EXPECT_EQ(data.find("depth")->asInt(), 1);
    auto snap = parse(a, *f.rt->snapshotWindow(w, false));
    const json::Value *stack = snap.findObject("state")->findObject("_router")->findObject("stacks")->findObject("main")->find("stack");
    ASSERT_EQ(stack->size(), 1u);
    EXPECT_EQ((*stack)[0].stringOr("path", ""), "/detail");
    EXPECT_EQ(json::toString(*(*stack)[0].find("params")), R"({"n":1})");
    EXPECT_EQ(s.take().size(), 1u);
    // A push onto a stack writes and announces its entry alone, after the last one.
    EXPECT_EQ(f.call("demo", R"({"id":"p9","action":"router.push","params":{"path":"/more","id":"m"}})"),
              R"({"id":"p9","ok":true,"data":{"key":"main","id":"m","depth":2}})");
    std::vector<std::string> events = s.take();
    ASSERT_EQ(events.size(), 1u);
    auto ev = parse(a, events[0]);
    EXPECT_EQ(ev.stringOr("path", ""), "/state/_router/stacks/main/stack/1");
    EXPECT_EQ(json::toString(*ev.find("value")), R"({"id":"m","path":"/more","params":{}})");
    auto stack2 = f.rt->readAppState(a, "demo", "/state/_router/stacks/main/stack");
    ASSERT_EQ(stack2->size(), 2u);
    EXPECT_EQ((*stack2)[0].stringOr("path", ""), "/detail");
    EXPECT_EQ((*stack2)[1].stringOr("id", ""), "m");
    EXPECT_EQ(f.call("demo", R"({"id":"p9b","action":"router.pop"})"), R"({"id":"p9b","ok":true,"data":{"key":"main","depth":1}})");

    EXPECT_EQ(f.call("demo", R"({"id":"p8b","action":"router.pop"})"), R"({"id":"p8b","ok":true,"data":{"key":"main","depth":0}})");
    EXPECT_EQ(json::toString(*f.rt->readAppState(a, "demo", "/state/_router/stacks/main/stack")), "[]");
    // An empty stack pops nothing and still succeeds.
    EXPECT_EQ(f.call("demo", R"({"id":"p8c","action":"router.pop"})"), R"({"id":"p8c","ok":true,"data":{"key":"main","depth":0}})");

    EXPECT_EQ(f.call("demo", R"({"id":"a","action":"router.set_active","params":{"key":"tab/2"}})"),
              R"({"id":"a","ok":true,"data":{"active":"tab/2"}})");
    f.call("demo", R"({"id":"b","action":"router.push","params":{"path":"/x","id":"e1"}})");
    // A key holding "/" is one member, not a nested object.
    EXPECT_EQ(json::toString(*f.rt->readAppState(a, "demo", "/state/_router/stacks/tab~12/stack")),
              R"([{"id":"e1","path":"/x","params":{}}])");
}

TEST(BridgeTest, ConfirmAcceptRunsTheHandlerAfterTheAction) {
    std::vector<std::string> ran;
    RuntimeFixture *fp = nullptr;
    RuntimeFixture f([&](Hooks &h) {
        h.runHandler = [&](uint64_t window, std::string_view app, std::string_view handler) -> Result<std::string> {
            ran.push_back(std::string(app) + ":" + std::string(handler));
            // Runs outside the tovra's mutex, so it may send bridge requests of its own.
            Arena a;
            return fp->rt->handleBridgeRequest(a, window, app, R"({"id":"h","action":"setState","params":{"statePath":"/state/done","value":true}})");
        };
    });
    fp = &f;
    RecordingSink s;
    f.rt->attachWindow("demo", "", RecordingSink::call, &s).value();
    EXPECT_EQ(f.call("demo", R"({"id":"c","action":"app.confirm","params":{"title":"Delete?","confirmLabel":"","onConfirm":{"action":"data.delete"}}})"),
              R"({"id":"c","ok":true,"data":{}})");
    EXPECT_EQ(s.take(), std::vector<std::string>{
                            R"({"type":"event","kind":"state.changed","path":"/state/_ui/_confirm","value":{"show":true,"title":"Delete?","description":"","confirmLabel":"","cancelLabel":"Cancel","color":"primary"}})"});
    EXPECT_EQ(f.call("demo", R"({"id":"a","action":"app.confirm.accept"})"), R"({"id":"a","ok":true,"data":{"accepted":true}})");
    EXPECT_EQ(ran, std::vector<std::string>{R"(demo:{"action":"data.delete"})"});
    Arena a;
    EXPECT_TRUE(f.rt->readAppState(a, "demo", "/state/done")->isTrue());
    EXPECT_FALSE(f.rt->readAppState(a, "demo", "/state/_ui/_confirm/show")->isTrue());
    // Nothing pending any more.
    EXPECT_EQ(f.call("demo", R"({"id":"a2","action":"app.confirm.accept"})"), R"({"id":"a2","ok":true,"data":{"accepted":false}})");
    // A dismissed dialog never runs its handler.
    f.call("demo", R"({"id":"c2","action":"app.confirm","params":{"onConfirm":{"action":"x"}}})");
    EXPECT_EQ(f.call("demo", R"({"id":"d","action":"app.confirm.dismiss"})"), R"({"id":"d","ok":true,"data":{}})");
    EXPECT_EQ(f.call("demo", R"({"id":"a3","action":"app.confirm.accept"})"), R"({"id":"a3","ok":true,"data":{"accepted":false}})");
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(f.call("demo", R"({"id":"t","action":"app.toast","params":{"message":"hi"}})"), R"({"id":"t","ok":true,"data":{}})");
}

// Only the calling tovra's jobs.
TEST(BridgeTest, SchedulerListShowsOnlyTheCallersJobs) {
    RuntimeFixture f;
    EXPECT_EQ(f.call("demo", R"({"id":"s","action":"scheduler.list"})"),
              R"({"id":"s","ok":true,"data":{"jobs":[{"app_id":"demo","job_id":"j1"},{"app_id":"demo","job_id":"j3"}]}})");
    EXPECT_EQ(f.call("bare", R"({"id":"s","action":"scheduler.list"})"), R"({"id":"s","ok":true,"data":{"jobs":[]}})");
    f.storage.jobs = "garbage";
    EXPECT_EQ(codeOf(f, "demo", R"({"id":"s","action":"scheduler.list"})"), "INTERNAL");
}

TEST(BridgeTest, PluginsListAndPluginActions) {
    std::vector<std::string> dispatched;
    RuntimeFixture f([&](Hooks &h) {
        h.pluginList = [] {
            std::vector<PluginVersion> out;
            for (const char *ns : {"sysinfo", "clipboard", "encoding", "oauth", "fs", "hotkey"})
                out.push_back({ns, "0.1.0"});
            return out;
        };
        h.pluginHasNamespace = [](std::string_view ns) { return ns == "oauth" || ns == "fs"; };
        h.pluginResolve = [](std::string_view, std::string_view) { return std::optional<std::string>("0.1.0"); };
        h.pluginDispatch = [&](const PluginCall &c) -> Result<std::string> {
            std::string_view action = c.action;
            dispatched.push_back(std::string(c.ns) + "@" + std::string(c.version) + " " + std::string(action) + " " +
                                 std::string(c.paramsJson));
            if (action == "fail")
                return fail(Error::IoError);
            if (action == "empty")
                return std::string("{}");
            return std::string(R"({"ok":true,"data":{"connected":false}})");
        };
    });
    Arena a;
    auto listed = f.parsed(a, "demo", R"({"id":"p20","action":"plugins.list"})");
    const json::Value &plugins = *listed.findObject("data")->find("plugins");
    ASSERT_EQ(plugins.size(), 6u);
    for (const json::Value &p : plugins)
        EXPECT_EQ(p.stringOr("version", ""), "0.1.0");
    EXPECT_EQ(plugins[0].stringOr("namespace", ""), "sysinfo");

    // Plugin actions launch nothing, and need the namespace among the tovra's requirements.
    EXPECT_EQ(codeOf(f, "plugged", R"({"id":"o","action":"oauth.status"})"), "NOT_FOUND_TOVRA");
    ASSERT_TRUE(f.rt->launchApp("plugged"));
    ASSERT_TRUE(f.rt->launchApp("demo"));
    EXPECT_EQ(codeOf(f, "demo", R"({"id":"o","action":"oauth.status","params":{"provider":"github"}})"), "PERMISSION_DENIED");
    EXPECT_EQ(f.call("plugged", R"({"id":"o","action":"oauth.status","params":{"provider":"github"}})"),
              R"({"id":"o","ok":true,"data":{"connected":false}})");
    EXPECT_EQ(f.call("plugged", R"({"id":"e","action":"oauth.empty"})"), R"({"id":"e"})");
    EXPECT_EQ(f.call("plugged", R"({"id":"f","action":"oauth.fail"})"),
              R"({"id":"f","ok":false,"error":{"code":"PLUGIN_DISPATCH","message":"IoError"}})");
    EXPECT_EQ(dispatched[0], R"(oauth@0.1.0 status {"provider":"github"})");
    EXPECT_TRUE(f.rt->knowsAction("oauth.status"));
    EXPECT_TRUE(f.rt->knowsAction("setState"));
    EXPECT_FALSE(f.rt->knowsAction("nope.status"));
    EXPECT_FALSE(f.rt->knowsAction("oauth."));
    EXPECT_FALSE(f.rt->knowsAction(".oauth"));
}

TEST(BridgeTest, HostHooksOfSimpleActions) {
    std::vector<std::string> calls;
    RuntimeFixture f([&](Hooks &h) {
        h.navigatorOpen = [&](std::string_view from, std::string_view to, std::string_view path,
                              const json::Value *params) -> Status {
            calls.push_back(std::string(from) + ">" + std::string(to) + " " + std::string(path.empty() ? "-" : path) +
                            " " + (params ? json::toString(*params) : "-"));
            return {};
        };
        h.menubarSetTitle = [&](std::string_view app, std::string_view title) -> Status {
            calls.push_back(std::string(app) + " title " + std::string(title));
            return fail(Error::Internal);
        };
    });
    EXPECT_EQ(f.call("demo", R"({"id":"o","action":"tovra.open","params":{"id":"bare","path":"/a","params":{"k":1}}})"),
              R"({"id":"o","ok":true,"data":{}})");
    f.call("demo", R"({"id":"o","action":"tovra.open","params":{"id":"bare"}})");
    EXPECT_EQ(codeOf(f, "demo", R"({"id":"t","action":"window.setMenubarTitle","params":{"title":"3"}})"), "INTERNAL");
    EXPECT_EQ(calls, (std::vector<std::string>{R"(demo>bare /a {"k":1})", "demo>bare - -", "demo title 3"}));
}

TEST(BridgeTest, RuntimeQuitAndLaunchActions) {
    RuntimeFixture f;
    // quit_app of a tovra that is not loaded succeeds and launches nothing.
    EXPECT_EQ(f.call("demo", R"({"id":"q","action":"runtime.quit_app"})"), R"({"id":"q","ok":true,"data":{}})");
    EXPECT_FALSE(f.rt->isLoaded("demo"));
    EXPECT_EQ(f.call("demo", R"({"id":"l","action":"runtime.launch_app","params":{"app_id":"bare"}})"), R"({"id":"l","ok":true,"data":{}})");
    EXPECT_TRUE(f.rt->isLoaded("demo"));
    EXPECT_FALSE(f.rt->isLoaded("bare"));
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    EXPECT_EQ(f.call("demo", R"({"id":"q","action":"runtime.quit_app"})"), R"({"id":"q","ok":true,"data":{}})");
    EXPECT_FALSE(f.rt->isLoaded("demo"));
    EXPECT_FALSE(f.rt->snapshotWindow(w, false)); // its windows ended with it
}

// The record a running action uses survives a reinstall made while it runs.
TEST(BridgeTest, ReinstallDuringAnActionFreesNothingItUses) {
    RuntimeFixture *fp = nullptr;
    RuntimeFixture f([&](Hooks &h) {
        h.navigatorOpen = [&](std::string_view, std::string_view, std::string_view, const json::Value *) -> Status {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(fp->rt->installTovra(R"({"manifest":{"id":"demo","name":"v2"}})"));
            return {};
        };
    });
    fp = &f;
    EXPECT_EQ(f.call("demo", R"({"id":"o","action":"tovra.open","params":{"id":"x"}})"), R"({"id":"o","ok":true,"data":{}})");
    Arena a;
    auto m = f.parsed(a, "demo", R"({"id":"m","action":"tovra.getManifest"})");
    EXPECT_EQ(m.findObject("data")->findObject("manifest")->stringOr("name", ""), "v2");
}

} // namespace
} // namespace tovra::runtime
