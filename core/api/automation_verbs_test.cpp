// The automation verbs over a real handle: snapshots of a window, clicks and fills on the
// logic path, and the real path through a fake host that records its calls.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/api/dispatcher.h"
#include "core/api/runtime_adapter.h"
#include "core/base/json.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovra;

using tovra::api::test_support::take;

namespace {

constexpr std::string_view kInbox =
    R"({"manifest":{"id":"inbox","name":"Inbox","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"items":{"schema":{"title":{"type":"string"},"rank":{"type":"number"}}}}},)"
    R"("ui":{"type":"Page","props":{"title":"Inbox"},"children":[)"
    R"({"type":"Heading","props":{"content":"Today","level":2}},)"
    R"({"type":"Input","props":{"label":"Title","name":"title","bind":"/form/title"}},)"
    R"({"type":"Checkbox","props":{"label":"Done","bind":"/form/done"}},)"
    R"({"type":"Button","props":{"label":"Add","onClick":{"action":"data.create","params":{"collection":"items",)"
    R"("data":{"title":{"op":"state","path":"/form/title"}}}}}},)"
    R"({"type":"Tabs","props":{"id":"main","defaultValue":"one"},"children":[{"type":"Tab","props":{"label":"One","value":"one"}}]},)"
    R"({"type":"Accordion","props":{"id":"acc"},"children":[{"type":"AccordionItem","props":{"header":"A","value":"a"}}]},)"
    R"({"type":"Drawer","props":{"id":"side"},"trigger":{"type":"Button","props":{"label":"Open"}}},)"
    R"({"type":"Popover","props":{"id":"pop"},"trigger":{"type":"Button","props":{"label":"Pop"}}},)"
    R"({"type":"Button","props":{"label":"Keep","onClick":[{"action":"setState","params":{"statePath":"/state/s","value":1}},)"
    R"({"action":"secrets.set","params":{"key":"k","value":"v"}},{"action":"setState","params":{"statePath":"/state/s","value":3}}]}},)"
    R"({"type":"DataList","props":{"collection":"items","query":{"orderBy":[{"field":"rank","direction":"desc"}],"limit":5}},)"
    R"("item":{"type":"Button","props":{"label":{"op":"bind_item","field":"title"},)"
    R"("onClick":{"action":"setState","params":{"statePath":"/state/picked","value":{"op":"bind_item","field":"title"}}}}}}]}})";

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0"},"ui":{"type":"Page"}})";

char *mallocCopy(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Records every host verb and answers with `reply` (NULL when it is empty).
struct FakeHost {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string reply = R"({"ok":true,"data":{"tapped":true,"filled":true,"scrolled":true,"renderer":"native"}})";

    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *h = static_cast<FakeHost *>(ctx);
        std::lock_guard lock(h->mu);
        h->calls.emplace_back(verb, params);
        return h->reply.empty() ? nullptr : mallocCopy(h->reply);
    }
    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mu);
        return std::exchange(calls, {});
    }
};

struct Handle {
    std::string dir;
    void *h = nullptr;
    uint64_t w = 0;
    FakeHost host;

    explicit Handle(bool withWindow = true) {
        dir = api::test_support::tempDir("tovra-automation");
        h = tovra_open(dir.c_str());
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(static_cast<api::Core *>(h)->provider->putTovra("inbox", kInbox, 1));
        EXPECT_TRUE(static_cast<api::Core *>(h)->provider->putTovra("notes", kNotes, 1));
        if (!withWindow)
            return;
        w = tovra_window_attach(h, "inbox", nullptr, nullptr, nullptr);
        EXPECT_NE(w, 0u);
        EXPECT_TRUE(tovra_state_mutate(h, w, "/form/title", R"("Milk")", false));
        EXPECT_TRUE(tovra_state_mutate(h, w, "/form/done", "true", false));
    }
    ~Handle() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    void attachHost() { tovra_set_host_invoke(h, &host, FakeHost::invoke); }
    std::string call(std::string_view verb, std::string_view params) {
        std::string req = R"({"id":"r","action":")" + std::string(verb) + R"(","params":)" + std::string(params) + "}";
        return take(tovra_dispatch_inproc(h, req.data(), req.size()));
    }
    std::string withWindow(std::string_view extra = "") {
        return R"({"app_id":"inbox","window_id":)" + std::to_string(w) + std::string(extra) + "}";
    }
    std::string bridge(std::string_view request) {
        return take(tovra_bridge_dispatch_session(h, w, "inbox", std::string(request).c_str()));
    }
    int64_t itemCount() {
        Arena a;
        auto v = json::parse(a, bridge(R"({"id":"l","action":"data.list","params":{"collection":"items"}})")).value();
        return v.findObject("data")->find("total")->asInt();
    }
    std::string state() { return take(tovra_state_snapshot(h, w)); }
};

std::string err(std::string_view code, std::string_view message) {
    return R"({"id":"r","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" +
           std::string(message) + R"("}})";
}

TEST(AutomationVerbsTest, TheSnapshotOfTheInbox) {
    Handle t;
    Arena a;
    auto reply = json::parse(a, t.call("view.logic_snapshot", t.withWindow())).value();
    ASSERT_TRUE(reply.trueAt("ok")) << json::toString(reply);
    std::string_view text = reply.findObject("data")->findString("text")->asString();
    EXPECT_TRUE(text.starts_with("@e1 [page] \"Inbox\"\n@e2 [heading] \"Today\" level=2\n"
                                 "@e3 [input] \"Title\" type=\"text\" value=\"Milk\"\n"
                                 "@e4 [checkbox] \"Done\" checked=true\n@e5 [button] \"Add\"\n"))
        << text;
    const json::Value *e3 = reply.findObject("data")->findObject("refs")->findObject("e3");
    ASSERT_NE(e3, nullptr);
    EXPECT_EQ(e3->stringOr("path", ""), "ui.children[1]");
    EXPECT_EQ(e3->stringOr("resolved_text", ""), "Milk");
    EXPECT_TRUE(e3->find("item")->isNull());
    // Another tovra's window lends this one no state.
    tovra_free_string(tovra_bridge_dispatch_session(t.h, 0, "notes", R"({"id":"g","action":"tovra.getManifest","params":{}})"));
    uint64_t theirs = tovra_window_attach(t.h, "notes", nullptr, nullptr, nullptr);
    ASSERT_NE(theirs, 0u);
    EXPECT_EQ(t.call("view.logic_snapshot", R"({"app_id":"inbox","window_id":)" + std::to_string(theirs) + "}"),
              R"({"id":"r","ok":false,"error":{"code":"SNAPSHOT_FAIL","message":"NoSession"}})");
    // A window id that is not an integer means the focused window.
    EXPECT_EQ(t.call("view.logic_snapshot", R"({"app_id":"inbox","window_id":"3"})"),
              t.call("view.logic_snapshot", t.withWindow()));

    auto client = json::parse(a, t.call("apple.snapshot", R"({"app_id":"inbox"})")).value();
    const json::Value *c3 = client.findObject("data")->findObject("refs")->findObject("e3");
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->find("item"), nullptr);
    EXPECT_EQ(c3->stringOr("text", "?"), "Title");
}

// The C entry takes a snapshot's reply as it was written; every other caller of the
// dispatcher gets it as a text. Both are the same bytes, again and again on one thread and
// on several threads at once.
TEST(AutomationVerbsTest, TheHandedOverReplyIsTheTextReply) {
    Handle t;
    for (int i = 0; i < 3; ++i)
        t.bridge(R"({"id":"c","action":"data.create","params":{"collection":"items","data":{"title":"t\")" +
                 std::to_string(i) + R"(","rank":)" + std::to_string(i) + "}}}");
    auto asText = [&](std::string_view verb, std::string_view params) {
        std::string req = R"({"id":"r","action":")" + std::string(verb) + R"(","params":)" + std::string(params) + "}";
        Arena arena;
        return api::dispatchSocketRequest(*static_cast<api::Core *>(t.h), arena, req, api::RequestOrigin::InProcess)
            .value();
    };
    std::string logic = asText("view.logic_snapshot", t.withWindow());
    std::string client = asText("apple.snapshot", R"({"app_id":"inbox","scope":{"form":{"title":"x\ny"}}})");
    ASSERT_NE(logic.find("\"ok\":true"), std::string::npos) << logic;
    ASSERT_NE(client.find("\"ok\":true"), std::string::npos) << client;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.call("view.logic_snapshot", t.withWindow()), logic);
        EXPECT_EQ(t.call("apple.snapshot", R"({"app_id":"inbox","scope":{"form":{"title":"x\ny"}}})"), client);
    }
    std::vector<std::thread> threads;
    std::vector<std::string> got(4);
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = t.call("view.logic_snapshot", t.withWindow()); });
    for (auto &th : threads)
        th.join();
    for (const std::string &g : got)
        EXPECT_EQ(g, logic);
    // A failing snapshot is still an ordinary error reply.
    EXPECT_EQ(t.call("view.logic_snapshot", R"({"app_id":"nope"})"), err("SNAPSHOT_FAIL", "NotFoundTovra"));

    // The thread keeps the text of the UI it wrote last, but never past a new package.
    std::string v2(kInbox);
    v2.replace(v2.find("Today"), 5, "Later");
    runtime::Runtime *rt = api::runtimeOf(*static_cast<api::Core *>(t.h));
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(rt->installTovra(v2));
    std::string later = t.call("view.logic_snapshot", t.withWindow());
    EXPECT_EQ(later.find("Today"), std::string::npos);
    size_t e1 = later.find(R"("e1":{)"), e2 = later.find(R"("e2":{"role":"heading","path":"ui.children[0]","node":{"type":"Heading","props":{"content":"Later")");
    ASSERT_NE(e2, std::string::npos) << later;
    EXPECT_NE(later.substr(e1, e2 - e1).find(R"({"type":"Heading","props":{"content":"Later")"), std::string::npos);
    EXPECT_EQ(later, asText("view.logic_snapshot", t.withWindow()));
}

TEST(AutomationVerbsTest, SnapshotAndTextErrors) {
    Handle t(false);
    // Loaded, but no window.
    t.bridge(R"({"id":"g","action":"tovra.getManifest","params":{}})");
    struct Case {
        std::string_view verb, params, reply;
    } cases[] = {
        {"view.logic_snapshot", R"({"app_id":"inbox"})", R"(SNAPSHOT_FAIL|NoSession)"},
        {"view.logic_snapshot", R"({"app_id":""})", R"(SNAPSHOT_FAIL|NotFoundTovra)"},
        {"view.logic_snapshot", R"({})", R"(VALIDATION_MANIFEST|missing params.app_id)"},
        {"view.text", R"({"app_id":"inbox","ref":"e1"})", R"(NO_WINDOW|no active window for app_id)"},
        {"view.text", R"({"app_id":"inbox"})", R"(VALIDATION_MANIFEST|missing ref)"},
        {"view.text", R"({"ref":"e1"})", R"(VALIDATION_MANIFEST|missing app_id)"},
        {"apple.snapshot", R"({})", R"(VALIDATION_MANIFEST|missing app_id)"},
        {"apple.snapshot", R"({"app_id":"nope"})", R"(NOT_FOUND_TOVRA|ui not found)"},
        {"intent.fire", R"({"app_id":"inbox","ref":"e5","window_id":0})", R"(NO_WINDOW|no active window for app_id)"},
    };
    for (const Case &c : cases) {
        std::string_view r = c.reply;
        size_t bar = r.find('|');
        EXPECT_EQ(t.call(c.verb, c.params), err(r.substr(0, bar), r.substr(bar + 1))) << c.verb << c.params;
    }
}

TEST(AutomationVerbsTest, ViewText) {
    Handle t;
    EXPECT_EQ(t.call("view.text", t.withWindow(R"(,"ref":"e999")")), err("REF_NOT_FOUND", "e999"));
    EXPECT_EQ(t.call("view.text", t.withWindow(R"(,"ref":"")")), err("REF_NOT_FOUND", ""));
    EXPECT_EQ(t.call("view.text", t.withWindow(R"(,"ref":"e4")")), R"({"id":"r","ok":true,"data":{"ref":"e4","text":"true"}})");
    EXPECT_EQ(t.call("view.text", t.withWindow(R"(,"ref":"e5")")), R"({"id":"r","ok":true,"data":{"ref":"e5","text":"Add"}})");
    // Control bytes in a value still give a reply any JSON reader takes.
    ASSERT_TRUE(tovra_state_mutate(t.h, t.w, "/form/title", R"("a\u0001b\"\n")", false));
    std::string reply = t.call("view.text", t.withWindow(R"(,"ref":"e3")"));
    Arena a;
    auto v = json::parse(a, reply);
    ASSERT_TRUE(v) << reply;
    EXPECT_EQ(v->findObject("data")->stringOr("text", ""), "a\x01" "b\"\n");
}

TEST(AutomationVerbsTest, FireAndFillOnTheLogicPath) {
    Handle t;
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e5")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","clicked":true,"ref":"e5","type":"Button","handler":"onClick"}})");
    EXPECT_EQ(t.itemCount(), 1);
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e99")")), err("REF_NOT_FOUND", "e99"));
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e1")")),
              err("NO_HANDLER", "ref @e1 has no onClick/onConfirm/onCancel/onRemove/onDismiss"));

    EXPECT_EQ(t.call("intent.fill", t.withWindow(R"(,"name":"zzz")")), err("NO_NAME", "no ref with name=zzz in snapshot"));
    EXPECT_EQ(t.call("intent.fill", t.withWindow(R"(,"name":"title","value":"Eggs")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","typed":true,"ref":"e3","type":"Input","path":"/form/title"}})");
    EXPECT_NE(t.state().find(R"("title":"Eggs")"), std::string::npos);
    EXPECT_EQ(t.call("intent.fill", t.withWindow(R"(,"ref":"e4")")),
              err("NO_NAME", "intent.fill needs ref of named Input/Textarea or name=..."));
    EXPECT_EQ(t.call("intent.fill", t.withWindow()), err("VALIDATION_MANIFEST", "need ref or name"));
    EXPECT_EQ(t.call("intent.fill", t.withWindow(R"(,"ref":"e3","name":"other","value":5)")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","typed":true,"ref":"e3","type":"Input","path":"/form/title"}})");
    EXPECT_NE(t.state().find(R"("title":"")"), std::string::npos);
    // A control byte in the value is escaped, so the setState request parses and the form holds it.
    EXPECT_NE(t.call("intent.fill", t.withWindow(R"(,"ref":"e3","value":"a\u0001\fb")")).find(R"("typed":true)"),
              std::string::npos);
    EXPECT_NE(t.state().find(R"("title":"a\u0001\u000cb")"), std::string::npos) << t.state();

    EXPECT_EQ(t.call("intent.hover", R"({"ref":"e1"})"), R"({"id":"r","ok":true,"data":{"hovered":true,"ref":"e1"}})");
    EXPECT_EQ(t.call("intent.hover", R"({})"), err("VALIDATION_MANIFEST", "missing ref"));
    EXPECT_EQ(t.call("window.scroll", R"({"app_id":"inbox"})"), err("NO_CALLBACK", "无 GUI host —— headless 无视口可滚"));
    EXPECT_EQ(t.call("window.scroll", R"({"app_id":"inbox","mode":"into"})"),
              err("VALIDATION_MANIFEST", "mode=into 需要 ref(@eN) 或 path"));
    EXPECT_EQ(t.call("window.scroll", t.withWindow(R"(,"mode":"into","ref":"e77")")), err("REF_NOT_FOUND", "e77"));
    EXPECT_EQ(t.call("apple.dispatch_handler", t.withWindow(R"(,"handler":5)")),
              R"({"id":"r","ok":true,"data":{"ok":false,"error":{"code":"BAD_HANDLER","message":"handler must be obj or array"}}})");
    EXPECT_EQ(t.call("apple.dispatch_handler", R"({"app_id":"inbox","window_id":"1","handler":[]})"),
              err("VALIDATION_MANIFEST", "window_id must be integer"));
}

// The component triggers write the state the renderer's components read.
TEST(AutomationVerbsTest, Triggers) {
    Handle t;
    // e6 Tab, e7 AccordionItem, e8 the drawer's trigger, e9 the popover's trigger.
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e6")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","clicked":true,"ref":"e6","type":"Tab","tabsId":"main","value":"one"}})");
    EXPECT_NE(t.state().find(R"("tabs":{"main":"one"})"), std::string::npos) << t.state();

    ASSERT_TRUE(tovra_state_mutate(t.h, t.w, "/state/_ui/accordion/acc", R"(["a","b"])", false));
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e7")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","clicked":true,"ref":"e7","type":"AccordionItem","accordionId":"acc","value":"a","expanded":false}})");
    EXPECT_NE(t.state().find(R"("accordion":{"acc":["b"]})"), std::string::npos) << t.state();
    EXPECT_NE(t.call("intent.fire", t.withWindow(R"(,"ref":"e7")")).find(R"("expanded":true)"), std::string::npos);
    EXPECT_NE(t.state().find(R"("acc":["b","a"])"), std::string::npos) << t.state();

    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e8")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","clicked":true,"ref":"e8","type":"Button","triggerFor":"Drawer","id":"side"}})");
    EXPECT_NE(t.state().find(R"("drawers":{"side":true})"), std::string::npos) << t.state();
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e9")")),
              err("NO_HANDLER", "ref @e9 has no onClick/onConfirm/onCancel/onRemove/onDismiss"));

    // A refused step ends the list and comes back under the verb's id alone, unmarked.
    std::string refused = t.call("intent.fire", t.withWindow(R"(,"ref":"e10")"));
    EXPECT_TRUE(refused.starts_with(R"({"id":"r","ok":false,"error":{"code":")")) << refused;
    EXPECT_EQ(refused.find("logic-handler"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("renderer"), std::string::npos) << refused;
    EXPECT_NE(t.state().find(R"("s":1)"), std::string::npos) << t.state();
    EXPECT_EQ(t.state().find(R"("s":3)"), std::string::npos) << t.state();
}

// The rows of a container are those data.list gives for its query, over every page.
TEST(AutomationVerbsTest, RowsFollowTheQueryOverAllRecords) {
    Handle t;
    for (int i = 0; i < 150; ++i)
        ASSERT_NE(t.bridge(R"({"id":"c","action":"data.create","params":{"collection":"items","data":{"title":"t)" +
                           std::to_string(i) + R"(","rank":)" + std::to_string(i) + "}}}")
                      .find(R"("ok":true)"),
                  std::string::npos);
    Arena a;
    auto listed = json::parse(a, t.bridge(R"({"id":"l","action":"data.list","params":{"collection":"items",)"
                                          R"("query":{"orderBy":[{"field":"rank","direction":"desc"}],"limit":5}}})"))
                      .value();
    std::vector<std::string> want;
    for (const json::Value &rec : *listed.findObject("data")->find("items"))
        want.emplace_back(rec.findObject("data")->stringOr("title", ""));
    ASSERT_EQ(want.size(), 5u);
    EXPECT_EQ(want.front(), "t149");
    auto snap = json::parse(a, t.call("view.logic_snapshot", t.withWindow())).value();
    std::vector<std::string> got;
    const json::Value *refs = snap.findObject("data")->findObject("refs");
    for (const json::Member *m = refs->memberBegin(); m != refs->memberEnd(); ++m)
        if (m->value.stringOr("path", "").starts_with("ui.children[9].item["))
            got.emplace_back(m->value.stringOr("resolved_text", ""));
    EXPECT_EQ(got, want);

    // A row's handler binds the row it was drawn for.
    std::string ref;
    for (const json::Member *m = refs->memberBegin(); m != refs->memberEnd(); ++m)
        if (m->value.stringOr("path", "") == "ui.children[9].item[1]")
            ref = m->name;
    EXPECT_NE(t.call("intent.fire", t.withWindow(R"(,"ref":")" + ref + "\"")).find(R"("clicked":true)"),
              std::string::npos);
    EXPECT_NE(t.state().find(R"("picked":"t148")"), std::string::npos);
}

TEST(AutomationVerbsTest, TheRealPathThroughAHost) {
    Handle t;
    t.attachHost();
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e5")")),
              R"({"id":"r","ok":true,"data":{"clicked":true,"ref":"e5","real":true,"renderer":"native"}})");
    auto calls = t.host.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "host.window.tap");
    EXPECT_EQ(calls[0].second, R"({"app_id":"inbox","path":"ui.children[3]","ref":"e5"})");
    EXPECT_EQ(t.itemCount(), 0);

    // "logic" as the boolean true skips the host; as a string it does not.
    EXPECT_NE(t.call("intent.fire", t.withWindow(R"(,"ref":"e5","logic":true)")).find(R"("renderer":"logic")"),
              std::string::npos);
    EXPECT_TRUE(t.host.take().empty());
    EXPECT_EQ(t.itemCount(), 1);
    t.call("intent.fire", t.withWindow(R"(,"ref":"e5","logic":"true")"));
    EXPECT_EQ(t.host.take().size(), 1u);

    t.host.reply = R"({"ok":true,"data":{"tapped":false}})";
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e5")")),
              err("REAL_TAP_FAILED", "真实命中失败（元素离屏/窗口未激活/锁屏/未授权辅助功能）。要逻辑派发用 --logic"));
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e50")")), err("REF_NOT_FOUND", "e50"));
    EXPECT_EQ(t.call("window.scroll", R"({"app_id":"inbox","dy":"300"})"),
              err("SCROLL_FAILED", "滚动失败（元素未渲染/路径无效/无可滚容器）"));
    t.host.reply = "";
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e5")")), err("REAL_TAP_FAILED", "host.window.tap RPC 失败"));
    // A fill the host cannot make is written to the form instead.
    EXPECT_NE(t.call("intent.fill", t.withWindow(R"(,"ref":"e3","value":"x")")).find(R"("renderer":"logic")"),
              std::string::npos);
    EXPECT_EQ(t.call("window.scroll", R"({"app_id":"inbox"})"), err("INTERNAL", "host.window.scroll RPC 失败"));
    t.host.take();
    t.host.reply = R"({"ok":true,"data":{"scrolled":true}})";
    EXPECT_EQ(t.call("window.scroll", t.withWindow(R"(,"mode":"into","ref":"e3","path":"ui.x","dy":2.5)")),
              R"({"id":"r","ok":true,"data":{"scrolled":true,"renderer":"?"}})");
    calls = t.host.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, R"({"app_id":"inbox","mode":"into","path":"ui.children[1]","dy":2.5})");
}

// Serving sets the host hook, but with no host connected nothing can tap: the logic path.
TEST(AutomationVerbsTest, AServedRuntimeWithoutHostActsOnTheCore) {
    Handle t;
    std::string sock = t.dir + "/s.sock";
    ASSERT_GE(tovra_serve_start(t.h, sock.c_str()), 0);
    EXPECT_EQ(t.call("intent.fire", t.withWindow(R"(,"ref":"e5")")),
              R"({"id":"r","ok":true,"data":{"real":false,"renderer":"logic","clicked":true,"ref":"e5","type":"Button","handler":"onClick"}})");
    EXPECT_EQ(t.call("window.scroll", R"({"app_id":"inbox"})"), err("NO_CALLBACK", "无 GUI host —— headless 无视口可滚"));
}

} // namespace

namespace {

// The test reach: window.tap and window.fill pass through to the host only under
// TOVRA_TEST_REACH=1; otherwise they are unknown, whatever the value.
TEST(AutomationVerbsTest, TapAndFillOfHostControlsExistOnlyForTests) {
    Handle t(false);
    t.attachHost();
    for (const char *value : {static_cast<const char *>(nullptr), "", "0", "true", "11"}) {
        if (value)
            setenv("TOVRA_TEST_REACH", value, 1);
        else
            unsetenv("TOVRA_TEST_REACH");
        EXPECT_EQ(t.call("window.tap", R"({"app_id":"__settings__","path":"x"})"),
                  err("UNKNOWN_VERB", "unknown verb: window.tap"))
            << (value ? value : "(unset)");
        EXPECT_EQ(t.call("window.fill", R"({"app_id":"a","path":"x","value":"v"})"),
                  err("UNKNOWN_VERB", "unknown verb: window.fill"));
    }
    EXPECT_TRUE(t.host.take().empty());
    setenv("TOVRA_TEST_REACH", "1", 1);
    t.host.reply = R"({"ok":true,"data":{"tapped":true,"renderer":"host"}})";
    EXPECT_EQ(t.call("window.tap", R"({"app_id":"__settings__","path":"sheet.done"})"),
              R"({"id":"r","ok":true,"data":{"tapped":true,"renderer":"host"}})");
    t.host.reply = R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})";
    EXPECT_EQ(t.call("window.fill", R"({"path":"x"})"), err("VALIDATION_MANIFEST", "missing required param"));
    t.host.reply = "";
    EXPECT_EQ(t.call("window.fill", R"({"app_id":"a"})"), err("INTERNAL", "host call failed: host.window.fill"));
    auto calls = t.host.take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"host.window.tap",
                                                             R"({"app_id":"__settings__","path":"sheet.done"})"}));
    EXPECT_EQ(calls[2].first, "host.window.fill");
    unsetenv("TOVRA_TEST_REACH");
}

} // namespace
