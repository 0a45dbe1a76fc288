#include "Tovra/TovraWindow/native_apple_host.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_test_support.h"
#include "TovraNativeRuntime/core/toast_store.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using native::Value;
using testing::WindowFakeClient;

struct Notices final : NativeNotices {
    std::vector<std::string> seen;
    void dataInvalidated(const std::string &sub, const std::string &app) override {
        seen.push_back("invalidated " + sub + " " + app);
    }
    void stateChanged(const std::string &app, const std::string &path) override {
        seen.push_back("state " + app + " [" + path + "]");
    }
    void hostReload(const std::string &app) override { seen.push_back("reload " + app); }
};

struct NativeHostTest : ::testing::Test {
    void SetUp() override {
        setMainQueue([this](Task t) { main.post(std::move(t)); });
        notices = std::make_shared<Notices>();
        setNativeNotices(notices);
        native::ToastStore::shared().clear();
        BridgeActionDispatcher::clearPendingConfirms();
    }
    void TearDown() override {
        setMainQueue(nullptr);
        setNativeNotices(nullptr);
        native::ToastStore::shared().clear();
    }
    Value parse(const char *text) { return *native::parseJSON(text); }

    testing::ManualQueue main;
    std::shared_ptr<Notices> notices;
    std::shared_ptr<WindowFakeClient> client = std::make_shared<WindowFakeClient>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();
};

TEST_F(NativeHostTest, HandlerStepsLocalFirstAndOneRuntimePayload) {
    struct Case {
        const char *name, *handler, *sent;
        size_t toasts;
    } cases[] = {
        {"toast then create sends one object", R"([{"action":"app.toast","params":{"title":"Hi"}},{"action":"data.create","params":{"x":1}}])",
         R"({"action":"data.create","params":{"x":1}})", 1},
        {"a, toast, b sends [a, b]", R"([{"action":"a"},{"action":"app.toast","params":{"title":"T"}},{"action":"b"}])",
         R"([{"action":"a"},{"action":"b"}])", 1},
        {"a single object", R"({"action":"data.update"})", R"({"action":"data.update"})", 0},
        {"steps without an action go to the runtime", R"([{"x":1},{"action":2}])", R"([{"x":1},{"action":2}])", 0},
    };
    for (const Case &c : cases) {
        auto fresh = std::make_shared<WindowFakeClient>();
        BridgeActionDispatcher d(fresh, "notes", queue);
        native::ToastStore::shared().clear();
        d.dispatch(parse(c.handler), {});
        EXPECT_EQ(native::ToastStore::shared().toasts().size(), c.toasts) << c.name; // shown at once
        queue->drain();
        auto sent = fresh->callsOf("handler");
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].text, c.sent) << c.name;
        EXPECT_EQ(sent[0].extra, "nil") << c.name;
    }
}

TEST_F(NativeHostTest, ABareStringIsNotEncodable) {
    testing::LogCapture log;
    BridgeActionDispatcher d(client, "notes", queue);
    d.dispatch(Value("data.create"), {});
    queue->drain();
    EXPECT_TRUE(log.has("[BridgeActionDispatcher] handler not encodable: \"data.create\""));
    EXPECT_TRUE(client->callsOf("handler").empty());
}

TEST_F(NativeHostTest, RowScopeGoesAsScopeExtras) {
    BridgeActionDispatcher d(client, "notes", queue);
    native::EvalCtx ctx;
    ctx.state = parse(R"({"state":{},"item":{"id":"r1"},"index":3})");
    d.dispatch(parse(R"({"action":"data.delete"})"), ctx);
    ctx.state = parse(R"({"state":{}})");
    d.dispatch(parse(R"({"action":"data.delete"})"), ctx);
    queue->drain(); // the fake's reply is changed below
    client->handlerReply.reset();
    testing::LogCapture log;
    d.dispatch(parse(R"({"action":"x"})"), {});
    queue->drain();
    auto sent = client->callsOf("handler");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].extra, R"({"item":{"id":"r1"},"index":3})");
    EXPECT_EQ(sent[1].extra, "nil");
    EXPECT_TRUE(log.has("[BridgeActionDispatcher] dispatchHandler returned nil"));
}

TEST_F(NativeHostTest, ConfirmTwiceThenAcceptRunsTheSecondOnConfirm) {
    BridgeActionDispatcher d(client, "notes", queue);
    d.dispatch(parse(R"({"action":"app.confirm","params":{"title":"First","onConfirm":{"action":"one"}}})"), {});
    d.dispatch(parse(R"({"action":"app.confirm","params":{"title":"Second","confirmLabel":"","onConfirm":[{"action":"two"},{"action":"app.toast","params":{"title":"done"}}]}})"), {});
    EXPECT_TRUE(BridgeActionDispatcher::confirmPending("notes"));
    d.dispatch(parse(R"({"action":"app.confirm.accept"})"), {});
    EXPECT_FALSE(BridgeActionDispatcher::confirmPending("notes"));
    queue->drain();
    auto writes = client->callsOf("stateMutate");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].text, "/state/_ui/_confirm");
    EXPECT_EQ(writes[1].extra, R"({"show":true,"title":"Second","description":"","confirmLabel":"","cancelLabel":"Cancel","color":"primary"} emit)");
    EXPECT_EQ(writes[2].extra, R"({"show":false} emit)");
    auto sent = client->callsOf("handler");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, R"({"action":"two"})");
    EXPECT_EQ(native::ToastStore::shared().toasts().size(), 1u);
    // The close comes before the accepted steps: the order of the one serial queue.
    auto all = client->calls();
    EXPECT_EQ(all.back().op, "handler");
}

TEST_F(NativeHostTest, ConfirmEdges) {
    BridgeActionDispatcher d(client, "notes", queue);
    d.dispatch(parse(R"({"action":"app.confirm","params":"not an object"})"), {});
    EXPECT_FALSE(BridgeActionDispatcher::confirmPending("notes"));
    d.dispatch(parse(R"({"action":"app.confirm.accept"})"), {}); // nothing pending: still closes
    d.dispatch(parse(R"({"action":"app.confirm","params":{"onConfirm":{"action":"x"}}})"), {});
    d.dispatch(parse(R"({"action":"app.confirm.dismiss"})"), {}); // nothing runs
    queue->drain();
    auto writes = client->callsOf("stateMutate");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].extra, R"({"show":false} emit)");
    EXPECT_EQ(writes[2].extra, R"({"show":false} emit)");
    EXPECT_TRUE(client->callsOf("handler").empty());
}

TEST_F(NativeHostTest, SinkEventsBecomeNoticesOnTheMainQueue) {
    NativeAppleSinkBox box{"notes"};
    testing::LogCapture log;
    const char *events[] = {
        R"({"type":"event","kind":"invalidate","subscription_id":"s1","hint":{}})",
        R"({"type":"event","kind":"state.changed","path":"/state/x","value":1})",
        R"({"type":"event","kind":"state.changed"})",
        R"({"type":"event","kind":"invalidate"})",
        "not json",
        R"({"kind":"other"})",
        "[1]",
    };
    for (const char *e : events)
        nativeAppleSinkTrampoline(&box, e);
    nativeAppleSinkTrampoline(nullptr, events[0]);
    nativeAppleSinkTrampoline(&box, nullptr);
    EXPECT_TRUE(notices->seen.empty()); // nothing on the core's thread
    main.runAll();
    EXPECT_EQ(notices->seen, (std::vector<std::string>{"invalidated s1 notes", "state notes [/state/x]", "state notes []",
                                                       "reload notes", "reload notes", "reload notes", "reload notes"}));
    EXPECT_TRUE(log.has("state.changed app=notes path=/state/x"));
}

TEST_F(NativeHostTest, StringsTable) {
    struct Case {
        const char *name, *manifest;
        std::optional<std::string> override;
        const char *want;
    } cases[] = {
        {"only default, wanted ja", R"({"strings":{"default":{"k":"d"}}})", "ja", R"({"k":"d"})"},
        {"only fr", R"({"strings":{"fr":{"k":"f"}}})", "ja", R"({"k":"f"})"},
        {"wanted wins", R"({"strings":{"en":{"k":"e"},"ja":{"k":"j"}}})", "ja", R"({"k":"j"})"},
        {"default_locale next", R"({"default_locale":"de","strings":{"de":{"k":"g"},"en":{"k":"e"}}})", "ja", R"({"k":"g"})"},
        {"en before default", R"({"strings":{"default":{"k":"d"},"en":{"k":"e"}}})", "ja", R"({"k":"e"})"},
        {"no strings", R"({})", "ja", "{}"},
        {"tables that are not objects", R"({"strings":{"ja":1,"en":"x"}})", "ja", "{}"},
    };
    for (const Case &c : cases) {
        auto m = native::parseJSON(c.manifest);
        std::string got = native::toJSON(Value(resolveLocaleStrings(m->asObject(), c.override)));
        EXPECT_EQ(got, c.want) << c.name;
    }
    setEffectiveLanguageProvider([] { return "fr"; });
    auto m = native::parseJSON(R"({"strings":{"fr":{"k":"f"},"en":{"k":"e"}}})");
    EXPECT_EQ(native::toJSON(Value(resolveLocaleStrings(m->asObject(), std::string("")))), R"({"k":"f"})");
    setEffectiveLanguageProvider(nullptr);
}

TEST_F(NativeHostTest, HostRequestsAndUi) {
    client->replies = {{"tovra.getUi", R"({"ok":true,"data":{"type":"Page"}})"}};
    auto host = NativeAppleHost::make(client, "notes", "default", std::nullopt);
    EXPECT_TRUE(host->sessionOpen());
    EXPECT_EQ(host->fetchUI(), R"({"type":"Page"})");
    native::Object p;
    p.append("collection", Value("c"));
    (void)host->dispatchRaw("data.list", p);
    (void)host->dispatchRaw("data.count", std::nullopt);
    auto sent = client->callsOf("dispatch");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, R"({"id":"native-ui","action":"tovra.getUi"})");
    auto req = native::parseJSON(sent[1].text);
    ASSERT_TRUE(req);
    const std::string &id = req->find("id")->asString();
    EXPECT_EQ(id.size(), 7u + 36u);
    EXPECT_EQ(id.substr(0, 7), "native-");
    EXPECT_EQ(id.find_first_of("abcdef", 7), std::string::npos);
    EXPECT_EQ(native::toJSON(*req->find("params")), R"({"collection":"c"})");
    EXPECT_EQ(native::parseJSON(sent[2].text)->find("params"), nullptr);

    testing::LogCapture log;
    struct Bad {
        const char *reply, *line;
    } bad[] = {
        {R"({"ok":false,"error":{}})", "[NativeAppleHost] tovra.getUi: bad envelope: {\"ok\":false"},
        {R"({"ok":"true","data":{}})", "bad envelope"},
        {R"({"ok":true,"data":"x"})", "[NativeAppleHost] tovra.getUi: data is not a JSON object"},
    };
    for (const Bad &b : bad) {
        client->replies = {{"tovra.getUi", b.reply}};
        EXPECT_EQ(host->fetchUI(), std::nullopt);
        EXPECT_TRUE(log.has(b.line)) << b.reply;
    }
}

TEST_F(NativeHostTest, BootstrapFillsTheScopeInOrderAndTheCore) {
    client->replies = {{"tovra.getManifest", R"({"ok":true,"data":{"manifest":{"state":{"n":1},"strings":{"en":{"hi":"Hi"}}}}})"}};
    client->snapshot = R"({"state":{"n":2}})";
    auto host = NativeAppleHost::make(client, "notes", "default", std::string("en"));
    auto scope = native::ScopeRegistry::make();
    host->bootstrap(scope);
    auto boots = client->callsOf("bootstrap");
    ASSERT_EQ(boots.size(), 2u);
    EXPECT_EQ(boots[0].text + " " + boots[0].extra, R"(state {"n":1})");
    EXPECT_EQ(boots[1].text + " " + boots[1].extra, R"(t {"hi":"Hi"})");
    EXPECT_TRUE(scope->state().empty()); // only on the main queue
    main.runAll();
    EXPECT_EQ(native::toJSON(Value(scope->state())), R"({"n":2})"); // the snapshot came last
    EXPECT_EQ(native::toJSON(Value(scope->t())), R"({"hi":"Hi"})");

    client->replies = {{"tovra.getManifest", R"({"ok":false})"}};
    auto [st, t] = host->fetchManifestState();
    EXPECT_TRUE(st.empty() && t.empty());
}

TEST_F(NativeHostTest, DetachesOnlyWhenAttachedAndAfterQueuedWrites) {
    {
        auto host = NativeAppleHost::make(client, "notes", "default", std::nullopt);
        auto mirror = host->stateMirror();
        mirror("/state/a", "1");
        mirror("/state/b", "2");
        auto q = host->writeQueue();
        host.reset();
        q->drain();
    }
    auto calls = client->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[1].text, "/state/a");
    EXPECT_EQ(calls[2].text, "/state/b");
    EXPECT_EQ(calls[3].op, "closeWindow");

    auto refused = std::make_shared<WindowFakeClient>();
    refused->openOk = false;
    auto host = NativeAppleHost::make(refused, "notes", "default", std::nullopt);
    EXPECT_FALSE(host->sessionOpen());
    auto q = host->writeQueue();
    host.reset();
    q->drain();
    EXPECT_EQ(refused->count("closeWindow"), 0);
}

} // namespace
} // namespace tovra::host
