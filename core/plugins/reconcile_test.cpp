#include "core/plugins/reconcile.h"

#include "core/plugins/plugin_resolver.h"
#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;
namespace fs = std::filesystem;

namespace {

// A backend whose instances live on the heap, so a call that reached a retired instance
// shows under the address sanitizer; it records what it started and retired.
class FakeBackend final : public PluginBackend {
public:
    struct Instance {
        std::string label;
    };

    std::optional<Started> start(const DiskPlugin &pkg, Purpose purpose) override {
        std::lock_guard lock(mu);
        if (failStarts)
            return std::nullopt;
        auto *i = new Instance{pkg.ns + "@" + pkg.versionName + "#" + std::to_string(++started)};
        live.insert(i);
        return Started{i, dispatch};
    }
    void registered(const Plugin &p) override {
        std::lock_guard lock(mu);
        ++registeredCount;
    }
    void retire(void *ctx) override {
        std::lock_guard lock(mu);
        auto *i = static_cast<Instance *>(ctx);
        retired.push_back(i->label);
        live.erase(i);
        delete i;
    }
    ~FakeBackend() override {
        for (Instance *i : live)
            delete i;
    }

    static Result<std::string> dispatch(void *ctx, std::string_view, std::string_view, const PluginHost &) {
        return "{\"ok\":true,\"data\":\"" + static_cast<Instance *>(ctx)->label + "\"}";
    }

    std::mutex mu;
    bool failStarts = false;
    int started = 0;
    int registeredCount = 0;
    std::set<Instance *> live;
    std::vector<std::string> retired;
};

std::string stdioManifest(std::string_view ns, std::string_view version) {
    return wholeManifest(ns, version, "stdio");
}

struct ReconcileTest : ::testing::Test {
    TempDir tmp;
    fs::path plugins = tmp.path / "plugins";
    Io io;
    FakeBackend *wasm = new FakeBackend;
    FakeBackend *stdio = new FakeBackend;
    Resolver host{io};

    ReconcileTest() {
        host.setBackend(PluginKind::Wasm, std::unique_ptr<PluginBackend>(wasm));
        host.setBackend(PluginKind::Stdio, std::unique_ptr<PluginBackend>(stdio));
    }
    ~ReconcileTest() override { host.retireDiskPlugins(); }

    Registry &registry() { return *host.registry(); }

    fs::path wasmPackage(std::string_view name, std::string_view dirVersion, std::string_view version) {
        return writePackage(plugins, name, dirVersion, wholeManifest(name, version));
    }
    fs::path stdioPackage(std::string_view name, std::string_view dirVersion, std::string_view version) {
        fs::path dir = plugins / std::string(name) / std::string(dirVersion);
        writeFile(dir / "tplugin.json", stdioManifest(name, version));
        writeFile(dir / "dist" / std::string(name), "#!/bin/sh\n", true);
        return dir;
    }
    fs::path devLink(std::string_view name, std::string_view version) {
        fs::path work = tmp.path / "work" / std::string(name);
        writeFile(work / "tplugin.json", wholeManifest(name, version));
        writeFile(work / "dist" / (std::string(name) + ".wasm"), kWasmMagic);
        fs::create_directories(plugins / std::string(name));
        fs::create_directory_symlink(work, plugins / std::string(name) / std::string(version));
        return plugins / std::string(name) / std::string(version);
    }

    Resolver::Reload reload(std::string *log = nullptr) {
        Result<Resolver::Reload> r = fail(Error::Internal);
        std::string err = stderrOf([&] { r = host.reload(plugins.string()); });
        if (log)
            *log = err;
        EXPECT_TRUE(r);
        return r ? *r : Resolver::Reload{};
    }
    std::string served(std::string_view ns, std::string_view version = {}) {
        auto r = call(registry(), ns, version);
        return r ? *r : std::string(errorName(r.error()));
    }
};

struct Expect {
    uint64_t added, upgraded, skipped, removed;
};

void expectCounts(const Resolver::Reload &r, Expect e) {
    EXPECT_EQ(r.counts.added, e.added);
    EXPECT_EQ(r.counts.upgraded, e.upgraded);
    EXPECT_EQ(r.counts.skipped, e.skipped);
    EXPECT_EQ(r.counts.removed, e.removed);
}

} // namespace

TEST_F(ReconcileTest, NewPackagesRegisterThenAreSkipped) {
    wasmPackage("alpha", "1.0.0", "1.0.0");
    stdioPackage("beta", "1.0.0", "1.0.0");
    std::string log;
    auto first = reload(&log);
    expectCounts(first, {2, 0, 0, 0});
    EXPECT_EQ(log, "");
    EXPECT_EQ(std::set<std::string>(first.namespaces.begin(), first.namespaces.end()),
              (std::set<std::string>{"alpha", "beta"}));
    EXPECT_EQ(served("alpha"), R"({"ok":true,"data":"alpha@1.0.0#1"})");
    EXPECT_EQ(served("beta"), R"({"ok":true,"data":"beta@1.0.0#1"})");
    EXPECT_EQ(stdio->registeredCount, 1);
    expectCounts(reload(), {0, 0, 2, 0});

    // The close retires every disk plugin.
    host.retireDiskPlugins();
    EXPECT_TRUE(wasm->live.empty());
    EXPECT_TRUE(stdio->live.empty());
    EXPECT_FALSE(registry().hasNamespace("alpha"));
}

TEST_F(ReconcileTest, UpgradesAddANewVersionOrSwapTheSameOne) {
    stdioPackage("beta", "1.0.0", "1.0.0");
    reload();
    fs::remove_all(plugins / "beta");
    fs::path dir = stdioPackage("beta", "1.1.0", "1.1.0");
    std::string log;
    expectCounts(reload(&log), {0, 1, 0, 0});
    EXPECT_NE(log.find("stdio plugin beta hot-upgraded v1.0.0 \u2192 v1.1.0 (" + dir.string() + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(served("beta"), R"({"ok":true,"data":"beta@1.1.0#2"})");
    EXPECT_EQ(served("beta", "1.0.0"), R"({"ok":true,"data":"beta@1.0.0#1"})"); // still running
    EXPECT_TRUE(stdio->retired.empty());

    // A newer directory whose manifest keeps its version swaps that entry in place.
    wasmPackage("gamma", "1.0.0", "1.0.0");
    reload();
    fs::remove_all(plugins / "gamma");
    wasmPackage("gamma", "1.1.0", "1.0.0");
    expectCounts(reload(), {0, 1, 1, 0});
    EXPECT_EQ(served("gamma"), R"({"ok":true,"data":"gamma@1.1.0#2"})");
    EXPECT_EQ(wasm->retired, std::vector<std::string>{"gamma@1.0.0#1"});
}

TEST_F(ReconcileTest, KindRules) {
    stdioPackage("beta", "1.0.0", "1.0.0");
    wasmPackage("gamma", "1.0.0", "1.0.0");
    reload();
    fs::remove_all(plugins);
    wasmPackage("beta", "2.0.0", "2.0.0");  // WebAssembly never takes over a child process
    stdioPackage("gamma", "2.0.0", "2.0.0"); // a newer child process does take over WebAssembly
    expectCounts(reload(), {0, 1, 1, 0});
    EXPECT_EQ(served("beta"), R"({"ok":true,"data":"beta@1.0.0#1"})");
    EXPECT_EQ(served("gamma"), R"({"ok":true,"data":"gamma@2.0.0#2"})");
}

TEST_F(ReconcileTest, AFailedStartLeavesTheOldPluginServing) {
    stdioPackage("beta", "1.0.0", "1.0.0");
    reload();
    fs::remove_all(plugins);
    stdioPackage("beta", "1.1.0", "1.1.0");
    stdio->failStarts = true;
    expectCounts(reload(), {0, 0, 0, 0});
    EXPECT_EQ(served("beta"), R"({"ok":true,"data":"beta@1.0.0#1"})");
    EXPECT_TRUE(stdio->retired.empty());
}

TEST_F(ReconcileTest, DevLinksAreReplacedEveryRunAndLeaveWhenGone) {
    wasmPackage("delta", "1.0.0", "1.0.0");
    reload();
    fs::remove_all(plugins / "delta");
    devLink("delta", "2.0.0");
    std::string log;
    expectCounts(reload(&log), {0, 1, 0, 0});
    EXPECT_NE(log.find("dev-link delta hot-replaced (wasm) from "), std::string::npos) << log;
    expectCounts(reload(), {0, 1, 0, 0});
    EXPECT_EQ(wasm->retired, std::vector<std::string>{"delta@2.0.0#2"}); // the previous copy of the link
    EXPECT_EQ(served("delta"), R"({"ok":true,"data":"delta@2.0.0#3"})");

    fs::remove(plugins / "delta/2.0.0");
    expectCounts(reload(&log), {0, 0, 0, 1});
    EXPECT_NE(log.find("dev-link delta vanished from disk \u2192 unregistered (resync)"), std::string::npos) << log;
    // The lower version that stayed registered takes over.
    EXPECT_EQ(served("delta"), R"({"ok":true,"data":"delta@1.0.0#1"})");
    expectCounts(reload(), {0, 0, 0, 0});
}

TEST_F(ReconcileTest, BuiltInNamespacesAreNeverTaken) {
    std::string builtin = "builtin";
    for (std::string_view ns : {"hotkey", "clipboard"}) {
        Plugin p{std::string(ns), wholeManifest(ns, "0.1.0", "static"), &builtin, echoLabel, false,
                 PluginKind::Builtin};
        ASSERT_TRUE(registry().registerPlugin(p));
    }
    wasmPackage("hotkey", "9.0.0", "9.0.0");
    fs::path link = devLink("clipboard", "9.0.0");
    std::string log;
    auto r = reload(&log);
    expectCounts(r, {0, 0, 2, 0});
    EXPECT_EQ(std::set<std::string>(r.namespaces.begin(), r.namespaces.end()),
              (std::set<std::string>{"hotkey", "clipboard"}));
    EXPECT_NE(log.find("dev-link clipboard: static namespace not overridable; ignoring (" + link.string() + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(wasm->started, 0);
    EXPECT_EQ(served("clipboard"), R"({"ok":true,"data":"builtin"})");
    // Provisioning does not register into them either.
    EXPECT_FALSE(host.provision(plugins.string(), "hotkey", "^9.0.0"));
    EXPECT_EQ(wasm->started, 0);
    host.retireDiskPlugins();
    EXPECT_EQ(served("clipboard"), R"({"ok":true,"data":"builtin"})");
}

TEST_F(ReconcileTest, ProvisioningLoadsTheHighestSatisfyingUnregisteredVersion) {
    wasmPackage("eps", "1.0.0", "1.0.0");
    wasmPackage("eps", "1.4.0", "1.4.0");
    wasmPackage("eps", "2.0.0", "2.0.0");
    EXPECT_TRUE(host.provision(plugins.string(), "eps", "^1.0.0"));
    EXPECT_EQ(registry().resolveSatisfying("eps", "^1.0.0"), "1.4.0");
    EXPECT_FALSE(registry().hasVersion("eps", "2.0.0"));
    EXPECT_TRUE(host.provision(plugins.string(), "eps", "^1.0.0")); // 1.0.0, the next one not registered
    EXPECT_FALSE(host.provision(plugins.string(), "eps", "^3.0.0"));
    EXPECT_FALSE(host.provision(plugins.string(), "nothing", ""));
}

// Calls on a dev link while reloads take it out and put it back: each call answers from a
// live instance or that the namespace is not registered, never from a retired one.
TEST_F(ReconcileTest, CallsRaceReloadsThatRemoveAndReaddADevLink) {
    fs::path link = devLink("zeta", "1.0.0");
    fs::path target = fs::read_symlink(link);
    reload();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&] {
            while (!stop.load()) {
                std::string reply = served("zeta");
                bool ok = reply.starts_with(R"({"ok":true,"data":"zeta@1.0.0#)") || reply == "NotFoundPlugin";
                EXPECT_TRUE(ok) << reply;
                answered.fetch_add(1);
            }
        });
    for (int round = 0; round < 100; ++round) {
        fs::remove(link);
        (void)host.reload(plugins.string());
        fs::create_directory_symlink(target, link);
        (void)host.reload(plugins.string());
    }
    stop = true;
    for (auto &t : callers)
        t.join();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(wasm->live.size(), 1u);
}
