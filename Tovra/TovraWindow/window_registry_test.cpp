#include "Tovra/TovraWindow/window_registry.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_test_support.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using namespace testing;
using native::Value;

constexpr const char *kList = R"({"ok":true,"data":[)"
                              R"({"id":"notes","name":"Notes","window_resizable":true,"window_width":200,"window_height":100},)"
                              R"({"id":"fixed","name":"Fixed","window_style":"desktop"},)"
                              R"({"id":"clock","name":"Clock","ui":{"type":"Tray"},"has_settings":true}]})";

struct RegistryTest : ::testing::Test {
    RegistryTest() : store(dir.path + "/w.json", 3600) {
        user->listReply = kList;
        RegistryPlatform p;
        p.userClient = [this]() -> std::shared_ptr<TovraClient> { return userUp ? user : nullptr; };
        p.makeLocalClient = [this]() -> std::shared_ptr<TovraClient> {
            auto c = std::make_shared<WindowFakeClient>();
            made.push_back(c);
            return c;
        };
        p.connect = [this](const std::string &path, bool renderer) -> std::optional<RemoteConnection> {
            connects.push_back(path + (renderer ? " renderer" : " normal"));
            if (path.find("dead") != std::string::npos)
                return std::nullopt;
            auto c = std::make_shared<WindowFakeClient>();
            c->listReply = remoteList;
            remotes.push_back(c);
            return RemoteConnection{c, [this](std::function<void()> fn) { onDisconnect = std::move(fn); }};
        };
        p.postOpenWindow = [this](const TovraWindowKey &k) { posted.push_back(k); };
        p.postOpenSettings = [this](const std::string &a, const std::string &s) { settingsPosts.push_back(s + "/" + a); };
        p.makeStatusItem = [this](const TovraEntry &, std::shared_ptr<TovraClient>, const std::string &) {
            auto log = std::make_shared<FakeStatusItem::Log>();
            items.push_back(log);
            return std::make_unique<FakeStatusItem>(log);
        };
        p.stopBySocket = [this](const std::string &s) {
            stopped.push_back(s);
            return true;
        };
        p.background = [](Task t) { t(); }; // in order, at once
        p.main = [this](Task t) { main.post(std::move(t)); };
        reg = std::make_unique<TovraWindowRegistry>(std::move(p), store, lifecycle);
    }

    // What the scene does with a posted key: a window whose content reports it.
    std::shared_ptr<FakeWindow> showPosted(size_t i) {
        auto w = std::make_shared<FakeWindow>();
        reg->registerWindow(w, posted.at(i));
        return w;
    }

    TempDir dir;
    OpenWindowsStore store;
    RendererLifecycle lifecycle;
    ManualQueue main;
    std::shared_ptr<WindowFakeClient> user = std::make_shared<WindowFakeClient>();
    bool userUp = true;
    std::string remoteList = kList;
    std::vector<std::shared_ptr<WindowFakeClient>> made, remotes;
    std::vector<std::string> connects, settingsPosts, stopped;
    std::vector<TovraWindowKey> posted;
    std::vector<std::shared_ptr<FakeStatusItem::Log>> items;
    std::function<void()> onDisconnect;
    std::unique_ptr<TovraWindowRegistry> reg;
};

TEST_F(RegistryTest, NotInstalledOrNoRuntimeOpensNothing) {
    LogCapture log;
    EXPECT_FALSE(reg->openWindow("ghost", "default"));
    EXPECT_TRUE(log.has("[tovra-win-reg] tovra.list lookup failed for ghost"));
    userUp = false;
    EXPECT_FALSE(reg->openWindow("notes", "default"));
    EXPECT_TRUE(log.has("[tovra-win-reg] no userClient; daemon not ready"));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(made.empty());
    user->listReply = R"({"ok":false,"error":{"code":"X"}})";
    userUp = true;
    EXPECT_FALSE(reg->openWindow("notes", "default"));
}

TEST_F(RegistryTest, OpenRegisterAndFrameRules) {
    ASSERT_TRUE(reg->openWindow("notes", "default"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (TovraWindowKey{"notes", "default", std::nullopt}));
    ASSERT_TRUE(reg->context(posted[0]));
    EXPECT_EQ(reg->context(posted[0])->client, made.at(0)); // a client of its own
    auto w = showPosted(0);
    EXPECT_EQ(w->title, "Notes");
    EXPECT_EQ(w->minimum, (Size{280, 320})); // though the tovra asks for 200 × 100
    EXPECT_TRUE(w->centred);                 // no saved frame yet
    EXPECT_EQ(w->frame().width, 200);
    EXPECT_EQ(store.frame("notes")->width, 200);
    reg->registerWindow(w, posted[0]); // again: nothing changes
    EXPECT_EQ(reg->entries().size(), 1u);
    reg->registerWindow(w, {"other", "default", std::nullopt}); // no context: nothing
    EXPECT_EQ(reg->entries().count("other"), 0u);

    // Created, then started: the visibility request with true through the window's client.
    EXPECT_EQ(lifecycle.phase("notes"), RenderPhase::started);
    auto client = made.at(0);
    EXPECT_EQ(client->count("inproc", R"({"id":"vis","action":"window.set_visibility","params":{"app_id":"notes","visible":true}})"), 1);
    w->visible(false); // minimised or covered
    w->visible(true);  // restored
    EXPECT_EQ(client->count("inproc", R"("visible":false)"), 1);
    EXPECT_EQ(client->count("inproc", R"("visible":true)"), 2);

    w->move({10, 20, 500, 600});
    EXPECT_EQ(store.frame("notes"), (Frame{10, 20, 500, 600}));
}

// A saved window comes back where it stood: a resizable one at its saved frame, one of a fixed
// size at its own size with the saved origin; a window never saved opens centred.
TEST_F(RegistryTest, SavedWindowsComeBackWhereTheyStood) {
    store.record("notes", {11, 22, 640, 480});
    store.record("fixed", {100, 100, 400, 300});
    reg->openWindow("notes", "default");
    reg->openWindow("fixed", "default");
    auto a = showPosted(0), b = showPosted(1);
    EXPECT_TRUE(a->framed);
    EXPECT_EQ(a->frame(), (Frame{11, 22, 640, 480}));
    EXPECT_FALSE(b->centred);
    EXPECT_EQ(b->frame(), (Frame{100, 100, 960, 640})) << "desktop's preferred size at the saved origin";
    store.forget("fixed");
    reg->openWindow("fixed", "remote:y.sock");
    auto c = showPosted(2);
    EXPECT_TRUE(c->centred);
}

TEST_F(RegistryTest, TwiceWithOneScopeFrontsWithAnotherReopens) {
    reg->openWindow("notes", "default");
    auto w = showPosted(0);
    reg->openWindow("notes", "default");
    EXPECT_EQ(w->fronted, 1);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(made.size(), 1u);

    reg->openWindow("notes", "remote:x.sock");
    EXPECT_EQ(w->closes, 1);
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(store.frame("notes"), std::nullopt); // the close forgot the frame...
    EXPECT_EQ(made[0]->count("dispatch", R"({"id":"quit","action":"runtime.quit_app","params":{}})"), 1); // ...and quit
    EXPECT_EQ(reg->context(posted[0]), std::nullopt);
    auto w2 = showPosted(1);
    EXPECT_EQ(reg->entries().at("notes").window, w2);
}

TEST_F(RegistryTest, CloseForgetsQuitsAndARemoteOneTellsItsRuntime) {
    ASSERT_TRUE(reg->openRemoteWindow("/tmp/dev/a.sock", "notes", std::string("native"), std::string(""), true,
                                      std::string("Dark")));
    EXPECT_TRUE(posted.empty()); // the opening runs on the main queue
    main.runAll();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (TovraWindowKey{"notes", "remote:a.sock", std::string("native")}));
    EXPECT_EQ(reg->context(posted[0])->locale, std::nullopt); // an empty locale is none
    auto w = showPosted(0);
    EXPECT_TRUE(w->frameless);
    EXPECT_EQ(w->dark, false); // only "dark" exactly is dark
    w->performClose();
    EXPECT_TRUE(reg->entries().empty());
    EXPECT_TRUE(reg->windowContexts().empty());
    EXPECT_EQ(lifecycle.phase("notes"), RenderPhase::destroyed);
    ASSERT_EQ(remotes.size(), 2u); // the window's own and the closing notice's
    EXPECT_EQ(connects.back(), "/tmp/dev/a.sock normal");
    EXPECT_EQ(remotes[1]->count("inproc", R"({"id":"dev_window_closed","action":"dev.window_closed","params":{"app_id":"notes"}})"), 1);
    EXPECT_EQ(remotes[0]->count("dispatch", "runtime.quit_app"), 1);
    EXPECT_EQ(remotes[0]->count("inproc", R"("visible":false)"), 1);
}

TEST_F(RegistryTest, RemoteFailuresAndDisconnect) {
    LogCapture log;
    EXPECT_FALSE(reg->openRemoteWindow("/tmp/dead.sock", "notes", {}, {}, false, {}));
    EXPECT_TRUE(log.has("[tovra-win-reg] openRemote: connect /tmp/dead.sock failed"));
    remoteList = "garbage";
    EXPECT_FALSE(reg->openRemoteWindow("/tmp/a.sock", "notes", {}, {}, false, {}));
    EXPECT_TRUE(log.has("[tovra-win-reg] openRemote: tovra.list bad resp: garbage"));
    remoteList = kList;
    EXPECT_FALSE(reg->openRemoteWindow("/tmp/a.sock", "ghost", {}, {}, false, {}));
    EXPECT_TRUE(log.has("[tovra-win-reg] openRemote: app 'ghost' not in daemon"));

    ASSERT_TRUE(reg->openRemoteWindow("/tmp/a.sock", "notes", {}, {}, false, {}));
    main.runAll();
    auto w = showPosted(0);
    ASSERT_TRUE(onDisconnect);
    onDisconnect(); // on the socket client's reader thread: hops to the main queue
    EXPECT_EQ(w->closes, 0);
    main.runAll();
    EXPECT_EQ(w->closes, 1);
    EXPECT_TRUE(log.has("[tovra-window] dev daemon disconnected; closing remote window notes (remote:a.sock)"));
}

TEST_F(RegistryTest, ANameThatWouldRewriteARequestStaysInsideItsString) {
    std::string evil = R"(x","app_id":"other)";
    auto req = native::parseJSON(TovraWindowRegistry::trayHandlerRequest("clock", evil));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->find("params")->find("app_id")->asString(), "clock");
    EXPECT_EQ(req->find("params")->find("handler")->asString(), evil);
    auto vis = native::parseJSON(TovraWindowRegistry::visibilityRequest(evil, true));
    EXPECT_EQ(vis->find("params")->find("app_id")->asString(), evil);
}

TEST_F(RegistryTest, TrayTovrasGetItemsAndCloseAppIdLeavesTheWindow) {
    ASSERT_TRUE(reg->openWindow("clock", "default"));
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->count("dispatch", R"({"id":"launch","action":"runtime.launch_app","params":{"app_id":"clock"}})"), 1);
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::created);
    reg->openWindow("clock", "default"); // toggles; no new client, no launch
    EXPECT_TRUE(items[0]->popover);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::created); // the fake reports nothing itself
    reg->menubar("clock", "default")->popoverVisibilityChanged(true);
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::started);

    // A window of the same tovra (as the store may open one) stays when close(appId) removes the item.
    TovraEntry e{.id = "clock", .name = "Clock"};
    reg->storeContext({"clock", "default", std::nullopt}, WindowContext{e, made[0], "default"});
    auto w = std::make_shared<FakeWindow>();
    reg->registerWindow(w, {"clock", "default", std::nullopt});
    reg->close("clock");
    EXPECT_TRUE(items[0]->removed);
    EXPECT_TRUE(reg->menubarEntries().empty());
    EXPECT_EQ(w->closes, 0);
    reg->close("clock"); // now the window
    EXPECT_EQ(w->closes, 1);
}

TEST_F(RegistryTest, QuitSequenceLeavesTheMainThreadAndStopsADevRuntime) {
    remoteList = kList;
    reg->openRemoteWindow("/tmp/dev/b.sock", "clock", {}, {}, false, {});
    main.runAll();
    reg->openWindow("clock", "default");
    ASSERT_EQ(items.size(), 2u);
    MenubarController *remote = reg->menubar("clock", "remote:b.sock");
    ASSERT_NE(remote, nullptr);
    remote->menuItemChosen(remote->contextMenuEntries().back()); // no entries: Quit
    EXPECT_EQ(remote->contextMenuEntries().back().kind, TrayMenuEntry::Kind::quit);
    main.runAll();
    EXPECT_EQ(remotes[0]->count("dispatch", R"("id":"quit")"), 1);
    EXPECT_EQ(reg->menubar("clock", "remote:b.sock"), nullptr);
    EXPECT_TRUE(items[0]->removed);
    EXPECT_EQ(stopped, (std::vector<std::string>{"/tmp/dev/b.sock"}));

    MenubarController *local = reg->menubar("clock", "default");
    local->onClickMode = "quit";
    local->buttonPressed(false);
    main.runAll();
    EXPECT_EQ(stopped.size(), 1u); // nothing stopped for "default"
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::destroyed);
}

TEST_F(RegistryTest, TrayActionsTable) {
    reg->openWindow("clock", "default");
    MenubarController *c = reg->menubar("clock", "default");
    auto client = made.at(0);
    c->onTrayAction(*native::parseJSON(R"({"onSelect":"refresh","quit":true})"));
    main.runAll();
    EXPECT_EQ(client->count("inproc", R"({"id":"a","action":"scheduler.run_job","params":{"app_id":"clock","handler":"refresh"}})"), 1);
    EXPECT_NE(reg->menubar("clock", "default"), nullptr); // not quit
    c->onTrayAction(*native::parseJSON(R"({"quit":false,"open":"notes"})"));
    main.runAll();
    EXPECT_EQ(client->count("dispatch", R"({"id":"o","action":"tovra.open","params":{"id":"notes"}})"), 1);
    size_t before = client->calls().size();
    c->onTrayAction(*native::parseJSON(R"({"quit":"yes"})"));
    main.runAll();
    EXPECT_EQ(client->calls().size(), before);

    c->onClickMode = "refresh"; // a handler's name: no popover
    c->buttonPressed(false);
    EXPECT_FALSE(items[0]->popover);
    EXPECT_EQ(client->count("inproc", "scheduler.run_job"), 2);
}

TEST_F(RegistryTest, ContextMenuWithAndWithoutEntries) {
    reg->openWindow("clock", "default");
    MenubarController *c = reg->menubar("clock", "default");
    c->buttonPressed(true);
    auto &menu = items[0]->menu;
    ASSERT_EQ(menu.size(), 3u); // has settings: Settings…, a separator, Quit
    EXPECT_EQ(menu[0].title, "Settings…");
    EXPECT_EQ(menu[1].kind, TrayMenuEntry::Kind::separator);
    EXPECT_EQ(menu[2].title, "Quit");
    items[0]->chosen(0);
    main.runAll();
    EXPECT_EQ(settingsPosts, (std::vector<std::string>{"default/clock"}));

    c->trayMenuItems = {*native::parseJSON(R"({"label":"Open notes","open":"notes"})"), *native::parseJSON(R"({"label":3})")};
    items[0]->popover = true;
    c->buttonPressed(true);
    EXPECT_FALSE(items[0]->popover); // the menu closes the popover
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[2].title, "Open notes");
    EXPECT_EQ(menu[3].title, "");
    for (auto &m : menu)
        EXPECT_NE(m.kind, TrayMenuEntry::Kind::quit);
    items[0]->chosen(2);
    main.runAll();
    EXPECT_EQ(made[0]->count("dispatch", "tovra.open"), 1);
    c->buttonPressed(false); // a left click acts by its mode again
    EXPECT_TRUE(items[0]->popover);
}

TEST_F(RegistryTest, UpsertPrecedence) {
    reg->openWindow("clock", "default");
    auto &log = *items[0];
    auto upsert = [&](TovraWindowRegistry::TrayUpsert u, const std::string &scope = "default") {
        u.appId = u.appId.empty() ? "clock" : u.appId;
        reg->trayUpsert(u, scope);
    };
    upsert({.title = "12:00", .sparkline = R"({"values":[1,2]})"});
    EXPECT_EQ(log.title, "12:00");
    EXPECT_EQ(log.image, "sparkline");
    upsert({.title = "a\nb", .icon = "star", .sparkline = R"({"values":[1,2]})"});
    EXPECT_EQ(log.image, "two-line"); // a two-line title keeps its own image
    upsert({.title = "", .icon = "nope"});
    EXPECT_EQ(log.image, ""); // a symbol that does not exist clears the image
    upsert({.title = "", .icon = "star", .iconColor = "warning"});
    EXPECT_EQ(log.image, "symbol:star:warning");
    upsert({.title = "x", .icon = "star"});
    EXPECT_EQ(log.image, ""); // a title with an icon: the image is cleared

    auto label = *native::parseJSON(R"([{"t":"text","s":"42"}])");
    upsert({.title = "ignored", .icon = "star", .menu = {*native::parseJSON(R"({"label":"m"})")}, .onClick = "quit",
            .labelIR = label.asList()});
    EXPECT_TRUE(log.label);
    EXPECT_EQ(log.title, "x"); // the label drew: the title is not applied
    MenubarController *c = reg->menubar("clock", "default");
    EXPECT_EQ(c->onClickMode, "quit");
    EXPECT_EQ(c->trayMenuItems.size(), 1u);
    upsert({.title = "y", .labelIR = label.asList()});
    upsert({.title = "y", .labelIR = label.asList()});
    EXPECT_EQ(c->layouts(), 1); // an identical label is laid out once
    upsert({.title = "z", .labelIR = std::vector<Value>{}});
    EXPECT_FALSE(log.label);
    EXPECT_EQ(log.title, "z");

    LogCapture lines;
    upsert({.appId = "clock", .title = "r"}, "remote:q.sock");
    EXPECT_TRUE(lines.has("[tray] upsert appId=clock scope=remote:q.sock but no MenubarController; tovra must be tray-mode (ui root <Tray>)"));
    reg->trayRemove("clock", "remote:q.sock"); // nothing there: nothing changes
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::created);
    reg->trayRemove("clock", "default");
    EXPECT_TRUE(log.removed);
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::destroyed);
}

TEST_F(RegistryTest, UpsertOnDefaultOpensATrayTovrasItem) {
    reg->trayUpsert({.appId = "clock", .title = "9"}, "default");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->title, "9");
    LogCapture lines;
    reg->trayUpsert({.appId = "notes", .title = "9"}, "default"); // not a tray tovra
    EXPECT_TRUE(lines.has("[tray] upsert appId=notes scope=default but no MenubarController"));
}

TEST_F(RegistryTest, ScopeWideRemovalAndTwoScopesShareOneSink) {
    reg->openWindow("clock", "default");
    reg->openRemoteWindow("/tmp/c.sock", "clock", {}, {}, false, {});
    main.runAll();
    ASSERT_EQ(items.size(), 2u);
    // The later item's sink serves both: its client gets the visibility request.
    reg->menubar("clock", "default")->popoverVisibilityChanged(true);
    EXPECT_EQ(remotes[0]->count("inproc", R"("visible":true)"), 1);
    EXPECT_EQ(made[0]->count("inproc", R"("visible":true)"), 0);
    reg->closeMenubarsForScope("remote:c.sock");
    EXPECT_TRUE(items[1]->removed);
    EXPECT_FALSE(items[0]->removed);
    EXPECT_NE(reg->menubar("clock", "default"), nullptr);
}

TEST_F(RegistryTest, SettingsCommandAndRetitling) {
    user->listReply = R"({"ok":true,"data":[{"id":"notes","name":"Notes","name_i18n":{"default":"Notes","ja":"メモ"}},)"
                      R"({"id":"set","name":"Set","has_settings":true}]})";
    reg->openWindow("notes", "default");
    reg->openWindow("set", "default");
    auto a = showPosted(0), b = showPosted(1);
    EXPECT_EQ(reg->settingsTovraFor(b.get()), "set");
    EXPECT_EQ(reg->settingsTovraFor(a.get()), std::nullopt); // no settings: the host's window
    EXPECT_EQ(reg->settingsTovraFor(nullptr), std::nullopt);
    FakeWindow stranger;
    EXPECT_EQ(reg->settingsTovraFor(&stranger), std::nullopt);
    a->title = "";
    reg->retitleWindows();
    EXPECT_FALSE(a->title.empty());
}

TEST_F(RegistryTest, KeyEncoding) {
    TovraWindowKey k{"notes", "default", std::nullopt};
    EXPECT_EQ(k.encode(), R"({"appId":"notes","scope":"default"})");
    EXPECT_EQ(TovraWindowKey::decode(k.encode()), k);
    EXPECT_EQ(TovraWindowKey::decode(R"({"appId":"a","scope":"s","renderer":null})"), (TovraWindowKey{"a", "s", std::nullopt}));
    EXPECT_EQ(TovraWindowKey::decode(R"({"appId":"a","scope":"s","renderer":"native"})")->renderer, "native");
    EXPECT_EQ(TovraWindowKey::decode(R"({"appId":"a"})"), std::nullopt);
    EXPECT_NE((TovraWindowKey{"a", "s", std::nullopt}), (TovraWindowKey{"a", "s", std::string("")}));
    EXPECT_EQ(remoteScope("/tmp/dev/a.sock"), "remote:a.sock");
}

} // namespace
} // namespace tovra::host
