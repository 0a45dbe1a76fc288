#include "core/plugins/plugin_loader.h"

#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;
namespace fs = std::filesystem;

namespace {

struct ScanTest : ::testing::Test {
    TempDir tmp;
    fs::path plugins = tmp.path / "plugins";
    Io io;

    std::vector<DiskPlugin> scan(std::string *log = nullptr) {
        Result<std::vector<DiskPlugin>> r = fail(Error::Internal);
        std::string err = stderrOf([&] { r = scanDisk(io, plugins.string()); });
        if (log)
            *log = err;
        EXPECT_TRUE(r) << errorName(r.error());
        return r ? *r : std::vector<DiskPlugin>{};
    }
};

} // namespace

TEST_F(ScanTest, MissingDirectoryIsEmptyAndSilent) {
    std::string log;
    EXPECT_TRUE(scan(&log).empty());
    EXPECT_EQ(log, "");
    EXPECT_FALSE(fs::exists(plugins));
    writeFile(plugins, "a file");
    EXPECT_EQ(scanDisk(io, plugins.string()).error(), Error::NotDir);
}

TEST_F(ScanTest, HighestVersionDirectoryWins) {
    for (std::string_view v : {"1.2.0", "1.10.0", "1.9.9"})
        writePackage(plugins, "a", v, doc("a", v));
    writePackage(plugins, "b", "v2.0.0", doc("b"));
    writePackage(plugins, "b", "1.0.0", doc("b"));
    writePackage(plugins, "c", ".hidden", doc("c"));
    auto found = scan();
    ASSERT_EQ(found.size(), 2u);
    std::map<std::string, std::string> kept;
    for (const DiskPlugin &p : found)
        kept[p.ns] = p.versionName;
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{"a", "1.10.0"}, {"b", "1.0.0"}}));
    for (const DiskPlugin &p : found) {
        EXPECT_EQ(p.wasmBytes, kWasmMagic);
        EXPECT_FALSE(p.isStdio);
        EXPECT_FALSE(p.devLink);
    }
}

TEST_F(ScanTest, ManifestSizeLimit) {
    std::string exact = doc("big");
    exact.resize(kManifestFileBytes, ' ');
    writePackage(plugins, "big", "1.0.0", exact);
    writePackage(plugins, "over", "1.0.0", exact + " ");
    std::string log;
    auto found = scan(&log);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ns, "big");
    EXPECT_NE(log.find("plugin_loader: read " + (plugins / "over/1.0.0/tplugin.json").string() + ": StreamTooLong"),
              std::string::npos)
        << log;
}

TEST_F(ScanTest, WhatAVersionYieldsAndWhatItLogs) {
    writePackage(plugins, "bare", "1.0.0", R"({"namespace":"bare"})");
    writePackage(plugins, "arr", "1.0.0", R"({"manifest":[]})");
    writePackage(plugins, "nons", "1.0.0", R"({"manifest":{"id":"x"}})");
    writePackage(plugins, "native", "1.0.0", R"({"manifest":{"namespace":"native","backend":{"kind":"native"}}})");
    writePackage(plugins, "nowasm", "1.0.0", doc("nowasm"));
    fs::remove(plugins / "nowasm/1.0.0/dist/nowasm.wasm");
    writePackage(plugins, "first", "1.0.0", doc("same"));
    writePackage(plugins, "second", "1.0.0", doc("same"));
    std::string log;
    auto found = scan(&log);
    std::vector<std::string> names;
    for (const DiskPlugin &p : found)
        names.push_back(p.ns);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bare", "same"}));
    EXPECT_NE(log.find("plugin_loader: native/1.0.0 backend.kind 'native' unknown; skipping"), std::string::npos);
    EXPECT_NE(log.find("plugin_loader: read " + (plugins / "nowasm/1.0.0/dist/nowasm.wasm").string() +
                       ": FileNotFound"),
              std::string::npos);
    EXPECT_NE(log.find("plugin_loader: namespace 'same' collision between '"), std::string::npos) << log;
    EXPECT_NE(log.find("'; keeping first"), std::string::npos);
    for (std::string_view quiet : {"arr", "nons"})
        EXPECT_EQ(log.find(quiet), std::string::npos) << quiet;
}

TEST_F(ScanTest, DevLinksAndModulePlaces) {
    fs::path work = tmp.path / "work";
    writeFile(work / "tplugin.json", R"({"manifest":{"namespace":"dev","backend":{"kind":"wasm","path":"out/m.wasm"}}})");
    writeFile(work / "out/m.wasm", "module");
    fs::create_directories(plugins / "dev");
    fs::create_directory_symlink(work, plugins / "dev/1.0.0");
    fs::create_directories(plugins / "copy");
    fs::copy(work, plugins / "copy/1.0.0", fs::copy_options::recursive);
    auto found = scan();
    ASSERT_EQ(found.size(), 1u); // the copy declares the same namespace
    fs::remove_all(plugins / "copy");
    found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].devLink);
    EXPECT_EQ(found[0].wasmBytes, "module");
    EXPECT_EQ(found[0].dir, (plugins / "dev/1.0.0").string());
}

TEST_F(ScanTest, StdioExecutables) {
    auto stdio = [](std::string_view ns, std::string_view path) {
        return R"({"manifest":{"namespace":")" + std::string(ns) + R"(","backend":{"kind":"stdio","path":")" +
               std::string(path) + "\"}}}";
    };
    fs::path host = plugins / "host/1.0.0";
    writeFile(host / "tplugin.json", stdio("host", "bin/tool"));
    writeFile(host / "bin/tool-linux-x86_64", "#!/bin/sh\n", true);
    writeFile(host / "bin/tool", "#!/bin/sh\n", true);
    fs::path base = plugins / "base/1.0.0";
    writeFile(base / "tplugin.json", stdio("base", "dist"));
    writeFile(base / "dist/base", "#!/bin/sh\n", true);
    fs::path none = plugins / "none/1.0.0";
    writeFile(none / "tplugin.json", stdio("none", "dist"));
    writeFile(none / "dist/none", "not executable");
    std::string log;
    auto found = scan(&log);
    std::map<std::string, std::string> exe;
    for (const DiskPlugin &p : found) {
        EXPECT_TRUE(p.isStdio);
        EXPECT_TRUE(p.wasmBytes.empty());
        exe[p.ns] = p.exePath;
    }
    EXPECT_EQ(exe, (std::map<std::string, std::string>{{"host", (host / "bin/tool-linux-x86_64").string()},
                                                       {"base", (base / "dist/base").string()}}));
    EXPECT_NE(log.find("plugin_loader: stdio plugin none has no executable for host linux-x86_64 (looked for " +
                       (none / "dist/none").string() + "-linux-x86_64 + base)"),
              std::string::npos)
        << log;
}

TEST(ManifestReaders, VersionAndKind) {
    struct Case {
        std::string_view text;
        std::string version;
        bool wasm;
    } cases[] = {
        {R"({"manifest":{"version":"1.2.3","backend":{"kind":"wasm"}}})", "1.2.3", true},
        {R"({"manifest":{"version":3,"backend":{"kind":"static"}}})", "0.0.0", false},
        {R"({"version":"2.0.0","backend":{"kind":"wasm"}})", "2.0.0", true},
        {R"({"manifest":[]})", "0.0.0", false},
        {"not json", "0.0.0", false},
        {R"({"manifest":{"backend":{"kind":["wasm"]}}})", "0.0.0", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(manifestVersion(c.text), c.version) << c.text;
        EXPECT_EQ(isWasmBackend(c.text), c.wasm) << c.text;
    }
}
