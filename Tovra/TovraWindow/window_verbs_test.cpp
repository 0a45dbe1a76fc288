#include "Tovra/TovraWindow/window_verbs.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovra::host {
namespace {

using namespace testing;

json::Value params(Arena &a, const char *text) { return *json::parse(a, text); }

TEST(WindowVerbs, ParamsAndReplies) {
    TempDir dir;
    OpenWindowsStore store(dir.path + "/w.json", 3600);
    RendererLifecycle lifecycle;
    auto user = std::make_shared<WindowFakeClient>();
    user->listReply = R"({"ok":true,"data":[{"id":"notes","name":"Notes"}]})";
    std::vector<TovraWindowKey> posted;
    RegistryPlatform rp;
    rp.userClient = [user]() -> std::shared_ptr<TovraClient> { return user; };
    rp.makeLocalClient = []() -> std::shared_ptr<TovraClient> { return std::make_shared<WindowFakeClient>(); };
    rp.postOpenWindow = [&](const TovraWindowKey &k) { posted.push_back(k); };
    rp.background = [](Task t) { t(); };
    TovraWindowRegistry reg(rp, store, lifecycle);
    std::mutex m;
    std::vector<Task> mainTasks;
    setMainQueue([&](Task t) {
        std::lock_guard lock(m);
        mainTasks.push_back(std::move(t));
    });
    auto runMain = [&] {
        std::vector<Task> run;
        {
            std::lock_guard lock(m);
            run.swap(mainTasks);
        }
        for (auto &t : run)
            t();
        return run.size();
    };
    int stores = 0, reloads = 0;
    std::vector<std::string> closedHost;
    installWindowVerbs({&reg, &lifecycle, [&] { ++stores; }, nullptr, [&](const std::string &, const std::string &) { ++reloads; },
                        [&](const std::string &target) { closedHost.push_back(target); }});

    Arena a;
    auto call = [&](const char *verb, const char *p, const std::string &scope = "default") {
        return HostHandlers::replyText(HostHandlers::dispatch(a, verb, params(a, p), scope));
    };
    EXPECT_EQ(call("host.window.open", R"({"app_id":"__store__","wait_ready":true})"), R"({"ok":true,"data":{"opened":true}})");
    runMain();
    EXPECT_EQ(stores, 1);
    EXPECT_TRUE(posted.empty()); // nothing through the registry
    EXPECT_EQ(call("host.window.open", R"({"app_id":"notes","wait_ready":"yes"})"), R"({"ok":true,"data":{"opened":true}})");
    runMain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(call("host.window.open", R"({})"), R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})");
    EXPECT_EQ(call("host.tray.upsert", R"({"app_id":"a","tray_id":"t"})").find("VALIDATION_MANIFEST") != std::string::npos, true);
    EXPECT_EQ(call("host.window.close", R"({"app_id":"notes","scope":"x"})"), R"({"ok":true,"data":{"closed":true}})");
    // The host's own windows close as they open, not through the tovras' registry.
    EXPECT_EQ(call("host.window.close", R"({"app_id":"__store__"})"), R"({"ok":true,"data":{"closed":true}})");
    size_t postedBefore = posted.size();
    runMain();
    EXPECT_EQ(closedHost, std::vector<std::string>{"__store__"});
    EXPECT_EQ(posted.size(), postedBefore);
    EXPECT_EQ(call("host.window.reload", R"({"app_id":"notes"})"), R"({"ok":true,"data":{"reload":true}})");
    EXPECT_EQ(call("host.tray.remove", R"({"app_id":"a","tray_id":"t"})"), R"({"ok":true,"data":{}})");
    LogCapture log;
    EXPECT_EQ(call("host.window.open_remote", R"({"app_id":"a","socket":"/nonexistent.sock","renderer":"auto","frameless":true})"),
              R"({"ok":true,"data":{"opened":true}})");
    EXPECT_TRUE(log.has("open_remote recv app=a renderer=- locale=- frameless=true theme=-"));
    runMain();
    EXPECT_EQ(reloads, 1);

    // The wait: a paint arriving while the verb's thread waits answers ready.
    std::string answer;
    std::thread verb([&] {
        Arena va;
        answer = HostHandlers::replyText(
            HostHandlers::dispatch(va, "host.window.open", *json::parse(va, R"({"app_id":"notes","wait_ready":true,"timeout_ms":"60000"})"), "default"));
    });
    while (runMain() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lifecycle.bumpPaint("notes");
    verb.join();
    EXPECT_EQ(answer, R"({"ok":true,"data":{"opened":true,"ready":true}})");
    setMainQueue(nullptr);
    for (const char *v : {"host.menubar.set_title", "host.tray.upsert", "host.tray.remove", "host.window.open",
                          "host.window.close", "host.window.reload", "host.window.open_remote"})
        HostHandlers::registerVerb(v, nullptr);
}

// An id the runtime does not list, or one no package can carry, opens nothing.
TEST(WindowVerbs, OpenOfAnIdNotInstalled) {
    TempDir dir;
    OpenWindowsStore store(dir.path + "/w.json", 3600);
    RendererLifecycle lifecycle;
    auto user = std::make_shared<WindowFakeClient>();
    user->listReply = R"({"ok":true,"data":[{"id":"notes","name":"Notes"}]})";
    RegistryPlatform rp;
    rp.userClient = [user]() -> std::shared_ptr<TovraClient> { return user; };
    TovraWindowRegistry reg(rp, store, lifecycle);
    int queued = 0;
    setMainQueue([&](Task) { ++queued; });
    WindowVerbsPlatform v{&reg, &lifecycle};
    v.installed = [&reg](const std::string &id, const std::string &) { return reg.fetchEntryFromDaemon(id).has_value(); };
    installWindowVerbs(std::move(v));
    Arena a;
    for (const char *id : {"nope", "../../etc", "no/pe", "N", "Notes", "-notes", "notes-", "no--tes", ""}) {
        std::string p = R"({"app_id":)";
        json::appendQuoted(p, id);
        p += R"(,"wait_ready":true})";
        EXPECT_EQ(HostHandlers::replyText(HostHandlers::dispatch(a, "host.window.open", params(a, p.c_str()), "default")),
                  std::string(R"({"ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"window.open: tovra not installed: )") +
                      id + R"("}})")
            << id;
    }
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(HostHandlers::replyText(HostHandlers::dispatch(a, "host.window.open", params(a, R"({"app_id":"notes"})"), "default")),
              R"({"ok":true,"data":{"opened":true}})");
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(isTovraId("a1-b2"));
    EXPECT_FALSE(isTovraId(std::string(51, 'a')));
    setMainQueue(nullptr);
    HostHandlers::registerVerb("host.window.open", nullptr);
}

TEST(WindowVerbs, TimeoutsAndUpsertReading) {
    Arena a;
    EXPECT_DOUBLE_EQ(readyTimeoutSeconds(params(a, R"({})")), 5);
    EXPECT_DOUBLE_EQ(readyTimeoutSeconds(params(a, R"({"timeout_ms":0})")), 5);
    EXPECT_DOUBLE_EQ(readyTimeoutSeconds(params(a, R"({"timeout_ms":-3})")), 5);
    EXPECT_DOUBLE_EQ(readyTimeoutSeconds(params(a, R"({"timeout_ms":"250"})")), 0.25);
    bool ok;
    auto u = readTrayUpsert(params(a, R"({"app_id":"a","tray_id":"t","title":"x","sparkline":{"values":[1,2]},"menu":[{"label":"m"},3],"label_ir":[{"t":"bar"}]})"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(u.sparkline, R"({"values":[1,2]})");
    EXPECT_EQ(u.menu.size(), 1u);
    EXPECT_EQ(u.labelIR->size(), 1u);
    u = readTrayUpsert(params(a, R"({"app_id":"a","tray_id":"t","title":"x","sparkline":5})"), &ok);
    EXPECT_EQ(u.sparkline, std::nullopt);
    EXPECT_EQ(u.labelIR, std::nullopt);
    EXPECT_EQ(u.onClick, "");
}

} // namespace
} // namespace tovra::host
