// WebAssembly packages through the plugins directory: fresh registrations, upgrades, dev
// links and provisioning run real modules through the reconciler.
#include "core/plugins/plugin_resolver.h"
#include "core/plugins/test_support.h"
#include "core/plugins/wasm_plugin.h"

#include <gtest/gtest.h>


using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;
namespace fs = std::filesystem;

namespace {

// The package validator's manifest with the imports the test plugin uses.
std::string manifest(std::string_view ns, std::string_view version, std::string_view kind = "wasm") {
    std::string m = wholeManifest(ns, version, kind);
    return kind == "wasm" ? withTestPluginImports(m) : m;
}

// Child processes stand in as values that answer their label.
class LabelBackend final : public PluginBackend {
public:
    std::optional<Started> start(const DiskPlugin &pkg, Purpose) override {
        return Started{new std::string("child " + pkg.versionName), echoLabel};
    }
    void retire(void *ctx) override { delete static_cast<std::string *>(ctx); }
};

struct WasmPackages : ::testing::Test {
    TempDir tmp;
    fs::path plugins = tmp.path / "plugins";
    Io io;
    Resolver host{io};

    WasmPackages() {
        host.setBackend(PluginKind::Wasm, wasm::makeBackend());
        host.setBackend(PluginKind::Stdio, std::make_unique<LabelBackend>());
    }
    ~WasmPackages() override { host.retireDiskPlugins(); }

    fs::path package(const fs::path &dir, std::string_view name, std::string_view version,
                     std::string_view bytes = wasmFixture("plugin")) {
        writeFile(dir / "tplugin.json", manifest(name, version));
        writeFile(dir / "dist" / (std::string(name) + ".wasm"), bytes);
        return dir;
    }
    fs::path installed(std::string_view name, std::string_view dirVersion, std::string_view version) {
        return package(plugins / std::string(name) / std::string(dirVersion), name, version);
    }
    Resolver::Reload reload(std::string &log) {
        Result<Resolver::Reload> r = fail(Error::Internal);
        log = stderrOf([&] { r = host.reload(plugins.string()); });
        EXPECT_TRUE(r) << log;
        return r ? *r : Resolver::Reload{};
    }
    std::string served(std::string_view ns, std::string_view action, std::string_view version = {}) {
        runtime::PluginCall c{"app", "default", ns, version, action, "null"};
        auto r = host.registry()->dispatch(c);
        return r ? *r : std::string(errorName(r.error()));
    }
};

bool contains(const std::string &log, const std::string &line) { return log.find(line) != std::string::npos; }

} // namespace

TEST_F(WasmPackages, AFreshPackageLoadsAndAnUnloadableOneIsLogged) {
    fs::path good = installed("alpha", "1.0.0", "1.0.0");
    fs::path bad = package(plugins / "beta" / "1.0.0", "beta", "1.0.0", kWasmMagic);
    std::string log;
    auto r = reload(log);
    EXPECT_EQ(r.counts.added, 1u);
    EXPECT_TRUE(contains(log, "disk plugin alpha loaded from " + good.string())) << log;
    EXPECT_TRUE(contains(log, "disk plugin beta wasm load failed (" + bad.string() + "): Parse")) << log;
    EXPECT_EQ(served("alpha", "echo"), R"({"ok":true,"data":null})");
    EXPECT_EQ(served("alpha", "unknown"), R"({"ok":true,"data":[-1,-1]})");
    EXPECT_EQ(served("beta", "echo"), "NotFoundPlugin");
}

TEST_F(WasmPackages, ANewerPackageIsAddedBesideTheOlderOne) {
    installed("alpha", "1.0.0", "1.0.0");
    std::string log;
    reload(log);
    fs::remove_all(plugins / "alpha");
    fs::path dir = installed("alpha", "1.1.0", "1.1.0");
    auto r = reload(log);
    EXPECT_EQ(r.counts.upgraded, 1u);
    EXPECT_TRUE(contains(log, "disk plugin alpha hot-upgraded v1.0.0 \u2192 v1.1.0 (" + dir.string() + ")")) << log;
    EXPECT_EQ(served("alpha", "echo", "1.0.0"), R"({"ok":true,"data":null})");
    EXPECT_EQ(served("alpha", "echo", "1.1.0"), R"({"ok":true,"data":null})");

    // An upgrade that does not load leaves what runs.
    fs::remove_all(plugins / "alpha");
    fs::path broken = package(plugins / "alpha" / "1.2.0", "alpha", "1.2.0", wasmFixture("no_free"));
    r = reload(log);
    EXPECT_EQ(r.counts.upgraded, 0u);
    EXPECT_TRUE(contains(log, "disk plugin alpha upgrade wasm load failed (" + broken.string() +
                                  "): AbiMissingExport"))
        << log;
    EXPECT_EQ(served("alpha", "echo"), R"({"ok":true,"data":null})");
}

TEST_F(WasmPackages, ADevLinkIsReplacedOnEveryRunAndItsInstanceRetired) {
    fs::path work = package(tmp.path / "work", "alpha", "2.0.0");
    fs::create_directories(plugins / "alpha");
    fs::path link = plugins / "alpha" / "2.0.0";
    fs::create_directory_symlink(work, link);
    std::string log;
    reload(log);
    for (int run = 0; run < 2; ++run) {
        served("alpha", "echo");
        auto r = reload(log);
        EXPECT_EQ(r.counts.upgraded, 1u);
        EXPECT_TRUE(contains(log, "dev-link alpha hot-replaced (wasm) from " + link.string())) << log;
        // A new instance: only this call's two regions were ever handed out.
        EXPECT_EQ(served("alpha", "stats"), R"({"ok":true,"data":[2,0]})");
    }
    // A working copy that no longer loads keeps the running one.
    package(tmp.path / "work", "alpha", "2.0.0", "nonsense");
    reload(log);
    EXPECT_TRUE(contains(log, "dev-link alpha wasm load failed (" + link.string() + "): Parse")) << log;
    EXPECT_EQ(served("alpha", "echo"), R"({"ok":true,"data":null})");
}

TEST_F(WasmPackages, AModuleOverAChildProcessIsSkipped) {
    fs::path dir = plugins / "gamma" / "1.0.0";
    writeFile(dir / "tplugin.json", manifest("gamma", "1.0.0", "stdio"));
    writeFile(dir / "dist" / "gamma", "#!/bin/sh\n", true);
    std::string log;
    reload(log);
    fs::remove_all(plugins / "gamma");
    installed("gamma", "2.0.0", "2.0.0");
    auto r = reload(log);
    EXPECT_EQ(r.counts.skipped, 1u);
    EXPECT_EQ(log, "");
    EXPECT_EQ(served("gamma", "echo"), R"({"ok":true,"data":"child 1.0.0"})");
}

TEST_F(WasmPackages, ProvisioningLoadsTheHighestSatisfyingVersion) {
    installed("delta", "1.2.0", "1.2.0");
    fs::path wanted = installed("delta", "1.4.0", "1.4.0");
    installed("delta", "2.0.0", "2.0.0");
    bool provisioned = false;
    std::string log = stderrOf([&] { provisioned = host.provision(plugins.string(), "delta", "^1.0.0"); });
    EXPECT_TRUE(provisioned);
    EXPECT_TRUE(contains(log, "disk plugin delta loaded from " + wanted.string())) << log;
    EXPECT_EQ(served("delta", "echo", "1.4.0"), R"({"ok":true,"data":null})");
    EXPECT_FALSE(host.registry()->hasVersion("delta", "2.0.0"));
}
