// The built-ins inside an open core: presses, processor samples and clipboard changes reach
// event jobs through the loop, and the fs plugin keeps away from the core's own files.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/api/test_support.h"
#include "core/plugins/builtin/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace tovra;
using namespace tovra::api;
using namespace tovra::api::test_support;
using tovra::plugins::testing::FakePlatform;

namespace {

std::string manifest(std::string_view id) {
    return R"({"manifest":{"id":")" + std::string(id) +
           R"(","version":"1.0.0","name":"N","permissions":["fs:read"],"requires":[{"plugin":"hotkey"},{"plugin":"sysinfo"},)"
           R"({"plugin":"fs"},{"plugin":"clipboard"}],"jobs":[{"id":"press","run":"pressed","on":"hotkey.fired"},)"
           R"({"id":"cpu","run":"memory","on":"sysinfo.cpu_sampled"},{"id":"clip","run":"clip","on":"clipboard.changed"}]},)"
           R"("ui":{"type":"Page"}})";
}

struct Handle {
    std::string dir = tempDir("tovra-builtins");
    Core *core = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> runs; // "app|handler|args|scope", and for memory jobs the bridge's reply

    Handle() {
        OpenOptions o;
        o.makeRuntime = [](Core &c) { return makeRuntimePort(c, providerWiring(*c.provider)); };
        o.scriptRunner = [this](const scheduler::ScriptCall &c) -> scheduler::ScriptOutcome {
            std::string line = std::string(c.appId) + "|" + std::string(c.handler) + "|" + std::string(c.argsJson) +
                               "|" + std::string(c.scopeJson);
            if (c.handler == "memory") {
                // An event job's bridge call runs on the delivering thread: no lock of the
                // sampling call may still be held.
                Arena arena;
                auto reply = runtimeOf(*core)->handleBridgeRequest(arena, c.windowId, c.appId,
                                                                   R"({"id":"m","action":"sysinfo.memory"})");
                line += "|" + (reply ? reply->substr(0, 30) : std::string(errorName(reply.error())));
            }
            std::lock_guard l(mu);
            runs.push_back(line);
            cv.notify_all();
            return {R"({"ok":true,"data":{"result":null}})", ""};
        };
        core = openCore(dir.c_str(), o);
        EXPECT_NE(core, nullptr);
        for (std::string_view id : {"alpha", "beta"}) {
            EXPECT_TRUE(core->provider->putTovra(id, manifest(id), 1));
            EXPECT_TRUE(runtimeOf(*core)->launchApp(id));
        }
    }
    ~Handle() {
        if (core)
            closeCore(core);
        std::filesystem::remove_all(dir);
    }
    std::string bridge(std::string_view app, std::string_view action, std::string_view params = "{}") {
        std::string req = R"({"id":"1","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}";
        return take(tovra_bridge_dispatch_session(core, 0, std::string(app).c_str(), req.c_str()));
    }
    // The job runs so far once at least `count` arrived.
    std::vector<std::string> waitRuns(size_t count) {
        std::unique_lock l(mu);
        cv.wait_for(l, std::chrono::seconds(30), [&] { return runs.size() >= count; });
        return std::exchange(runs, {});
    }
};

} // namespace

TEST(BuiltinEvents, APressRunsTheJobsOfTheTovraThatRegisteredIt) {
    FakePlatform fake;
    Handle h;
    EXPECT_EQ(h.bridge("alpha", "hotkey.register", R"({"id":"to\"ggle","key":"t","modifiers":["ctrl"]})"),
              R"({"id":"1","ok":true,"data":{"ok":true}})");
    auto grab = fake.lastGrab();
    ASSERT_TRUE(grab);
    tovra_hotkey_on_fired(int32_t(grab->first));
    EXPECT_EQ(h.waitRuns(1), std::vector<std::string>{
                                 R"(alpha|pressed|{"id":"to\"ggle"}|{"event":"hotkey.fired","source":"alpha"})"});
    // beta neither sees alpha's hotkeys nor runs on its presses.
    EXPECT_EQ(h.bridge("beta", "hotkey.list"), R"({"id":"1","ok":true,"data":{"hotkeys":[]}})");

    // Closing releases the core's hotkeys; a late press reaches nothing.
    closeCore(h.core);
    h.core = nullptr;
    EXPECT_FALSE(fake.grab(grab->first));
    tovra_hotkey_on_fired(int32_t(grab->first));
}

TEST(BuiltinEvents, ASamplesJobMayCallThePluginAgain) {
    Handle h;
    EXPECT_EQ(h.bridge("alpha", "sysinfo.cpu"), R"({"id":"1","ok":true,"data":{"used_pct":0.00}})");
    auto runs = h.waitRuns(2);
    std::sort(runs.begin(), runs.end());
    std::string scope = R"(|{}|{"event":"sysinfo.cpu_sampled","source":"alpha"}|{"id":"m","ok":true,"data":{"u)";
    EXPECT_EQ(runs, (std::vector<std::string>{"alpha|memory" + scope, "beta|memory" + scope}));
}

TEST(BuiltinEvents, ClipboardChangesReachTheJobsFromTheWatcher) {
    FakePlatform fake;
    Handle h;
    EXPECT_EQ(h.bridge("alpha", "clipboard.writeText", R"({"text":"hello"})"),
              R"({"id":"1","ok":true,"data":{"ok":true}})");
    auto runs = h.waitRuns(2);
    std::sort(runs.begin(), runs.end());
    std::string tail = R"(|clip|{"changeCount":1}|{"event":"clipboard.changed","source":"clipboard"})";
    EXPECT_EQ(runs, (std::vector<std::string>{"alpha" + tail, "beta" + tail}));
    EXPECT_EQ(h.bridge("beta", "clipboard.readText"),
              R"({"id":"1","ok":true,"data":{"found":true,"text":"hello"}})");
}

TEST(BuiltinEvents, FilesOfTheCoreAreOutOfReach) {
    Handle h;
    std::string params = R"({"path":")" + h.dir + R"(/tovra.sqlite3"})";
    EXPECT_EQ(h.bridge("alpha", "fs.read", params),
              R"({"id":"1","ok":false,"error":{"code":"OS","message":"AccessDenied"}})");
    EXPECT_EQ(h.bridge("alpha", "fs.list", R"({"path":")" + h.dir + R"("})"),
              R"({"id":"1","ok":true,"data":{"entries":[]}})");
    EXPECT_EQ(h.bridge("alpha", "fs.stat", R"({"path":")" + h.dir + R"(/.."})").substr(0, 37),
              R"({"id":"1","ok":true,"data":{"exists":)");
}
