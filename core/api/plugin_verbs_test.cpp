// The plugin host in an opened core: the built-ins at start-up, the disk scan, the three
// plugin verbs and the encoding plugin called through the bridge and the socket path.
#include "core/api/plugin_verbs.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/api/test_support.h"
#include "core/base/envelope.h"
#include "core/packages/digest.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path &p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string pluginManifest(std::string_view ns, std::string_view version) {
    return R"({"manifest":{"id":")" + std::string(ns) + R"(","name":"P","version":")" + std::string(version) +
           R"(","plugin":true,"namespace":")" + std::string(ns) +
           R"(","actions":[{"name":"act"}],"backend":{"kind":"wasm","path":"dist"}}})";
}

struct PluginCore : ::testing::Test {
    std::string dir = tempDir();
    fs::path plugins = fs::path(dir) / "plugins";
    Core *core = nullptr;

    ~PluginCore() override {
        closeCore(core);
        fs::remove_all(dir);
    }
    std::string open() {
        ::testing::internal::CaptureStderr();
        OpenOptions o;
        o.makeRuntime = makeDefaultRuntime;
        core = openCore(dir.c_str(), o);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(core, nullptr) << log;
        return log;
    }
    std::string verb(std::string_view action, std::string_view params = "{}") {
        std::string req = R"({"id":"r","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}";
        return take(tovra_dispatch_inproc(core, req.data(), req.size()));
    }
    json::Value data(Arena &a, const std::string &reply) {
        auto v = json::parse(a, reply);
        EXPECT_TRUE(v && v->trueAt("ok")) << reply;
        const json::Value *d = v ? v->find("data") : nullptr;
        return d ? *d : json::Value();
    }
    // Installs a tovra that requires the encoding plugin, trusted as the host's own.
    void installEncodingUser() {
        std::string archive = packages::testing::packageArchive(
            R"({"id":"enc","version":"1.0.0","name":"E","requires":[{"plugin":"encoding","version":"^0.1.0"}]})",
            R"({"type":"Page"})");
        std::string reply =
            verb("tovra.install", R"({"trusted":true,"bytes_b64":")" + packages::encodeBase64(archive) + "\"}");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
    std::string bridge(std::string_view action, std::string_view params) {
        std::string req = R"({"id":"b","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}";
        return take(tovra_bridge_dispatch_session(core, 0, "enc", req.c_str()));
    }
};

std::string ok(std::string_view id, std::string_view data) { return okEnvelope(id, data); }

} // namespace

TEST_F(PluginCore, StartUpRegistersTheSixBuiltInsAndCreatesNoPluginsDirectory) {
    open();
    EXPECT_EQ(verb("plugins.list"),
              ok("r", R"({"plugins":[{"namespace":"sysinfo","version":"0.1.0"},{"namespace":"clipboard",)"
                      R"("version":"0.1.0"},{"namespace":"encoding","version":"0.1.0"},{"namespace":"oauth",)"
                      R"("version":"0.1.0"},{"namespace":"fs","version":"0.1.0"},{"namespace":"hotkey",)"
                      R"("version":"0.1.0"}]})"));
    EXPECT_FALSE(fs::exists(plugins));
    EXPECT_EQ(verb("tovra.reload_plugins"),
              ok("r", R"({"added":0,"upgraded":0,"skipped":0,"removed":0,"namespaces":[]})"));
    EXPECT_FALSE(fs::exists(plugins));
}

TEST_F(PluginCore, DiskPackagesNeverTakeABuiltInNamespace) {
    writeFile(plugins / "hotkey/1.0.0/tplugin.json", pluginManifest("hotkey", "1.0.0"));
    writeFile(plugins / "hotkey/1.0.0/dist/hotkey.wasm", "wasm");
    fs::path work = fs::path(dir) / "work";
    writeFile(work / "tplugin.json", pluginManifest("clipboard", "2.0.0"));
    writeFile(work / "dist/clipboard.wasm", "wasm");
    fs::create_directories(plugins / "clipboard");
    fs::create_directory_symlink(work, plugins / "clipboard/2.0.0");
    std::string log = open();
    std::string warning =
        "dev-link clipboard: static namespace not overridable; ignoring (" + (plugins / "clipboard/2.0.0").string() + ")";
    EXPECT_NE(log.find(warning), std::string::npos) << log;

    Arena a;
    json::Value d = data(a, verb("tovra.reload_plugins"));
    EXPECT_EQ(json::toString(*d.find("added")) + json::toString(*d.find("upgraded")) +
                  json::toString(*d.find("skipped")) + json::toString(*d.find("removed")),
              "0020");
    std::set<std::string> names;
    for (const json::Value &n : *d.find("namespaces"))
        names.insert(std::string(n.asString()));
    EXPECT_EQ(names, (std::set<std::string>{"hotkey", "clipboard"}));
    EXPECT_NE(verb("plugins.list").find(R"({"namespace":"hotkey","version":"0.1.0"})"), std::string::npos);

    // A tovra asking for a hotkey version the built-in lacks gets no disk plugin in its place.
    std::string archive = packages::testing::packageArchive(
        R"({"id":"keys","version":"1.0.0","name":"K","requires":[{"plugin":"hotkey","version":"^1.0.0"}]})",
        R"({"type":"Page"})");
    std::string reply =
        verb("tovra.install", R"({"trusted":true,"bytes_b64":")" + packages::encodeBase64(archive) + "\"}");
    EXPECT_NE(reply.find("PluginVersionUnsatisfied"), std::string::npos) << reply;
    EXPECT_EQ(verb("plugins.list").find(R"("version":"1.0.0")"), std::string::npos);
}

TEST_F(PluginCore, InstallWritesThePackageThenReloads) {
    open();
    core->env["TOVRA_PLUGINS_DIR"] = (fs::path(dir) / "elsewhere").string();
    std::string manifest;
    json::appendQuoted(manifest, pluginManifest("demo", "1.0.0"));
    std::string reply = verb("plugins.install", R"({"manifest_json":)" + manifest + R"(,"wasm_b64":"AGFzbQ=="})");
    // No WebAssembly backend is built in yet: the package is on disk, logged, not registered.
    EXPECT_EQ(reply, ok("r", R"({"added":0,"upgraded":0,"skipped":0,"removed":0,"namespaces":[]})"));
    EXPECT_TRUE(fs::exists(fs::path(dir) / "elsewhere/demo/1.0.0/dist/demo.wasm"));
    EXPECT_EQ(verb("plugins.install", R"({"manifest_json":)" + manifest + R"(,"files":[{"rel":"../x","b64":""}]})"),
              errorEnvelope("r", "VALIDATION_MANIFEST", "unsafe file rel"));

    // A directory that cannot be listed is the scan's error.
    core->env["TOVRA_PLUGINS_DIR"] = (fs::path(dir) / "tovra.sqlite3").string();
    EXPECT_EQ(verb("tovra.reload_plugins"), errorEnvelope("r", "PLUGIN_SCAN", "NotDir"));
}

TEST_F(PluginCore, EncodingThroughTheBridge) {
    open();
    installEncodingUser();
    struct Case {
        std::string_view action, params, reply;
    } cases[] = {
        {"encodeBase32", R"({"bytes_b64":"Zm9vYmFy"})", R"({"out":"MZXW6YTBOI======"})"},
        {"decodeBase32", R"({"s":"my======"})", R"({"bytes_b64":"Zg=="})"},
        {"decodeBase32", R"({"s":"MY"})", R"({"bytes_b64":"Zg=="})"},
        {"decodeBase32", R"({"s":"MZXW-6YTB"})", R"({"bytes_b64":"Zm9vYmE="})"},
        {"encodeBase58", R"({"bytes_b64":"AAAB"})", R"({"out":"112"})"},
        {"decodeBase58", R"({"s":"0"})", "invalid base58"},
        {"encodeHex", R"({"bytes_b64":"qwE="})", R"({"out":"ab01"})"},
        {"encodeHex", R"({"bytes_b64":"QUJD"})", R"({"out":"414243"})"},
        {"decodeHex", R"({"s":"AB 01"})", R"({"bytes_b64":"qwE="})"},
        {"decodeHex", R"({"s":"abc"})", "invalid hex"},
        {"encodeAscii85", R"({"bytes_b64":"AAAAAA=="})", R"({"out":"z"})"},
        {"encodeAscii85", R"({"bytes_b64":"AA=="})", R"({"out":"!!"})"},
        {"decodeAscii85", R"({"s":"<~z~>"})", "invalid ascii85"},
        {"decodeBase64", R"({"s":"QUJD\nRA=="})", "invalid base64"},
        {"encodeHex", "{}", "missing bytes_b64"},
    };
    for (const Case &c : cases) {
        std::string want = c.reply.starts_with("{") ? ok("b", c.reply)
                                                    : errorEnvelope("b", "INVALID_PARAMS", c.reply);
        EXPECT_EQ(bridge("encoding." + std::string(c.action), c.params), want) << c.action << " " << c.params;
    }
    EXPECT_EQ(bridge("encoding.encodeFoo", "{}"), errorEnvelope("b", "UNKNOWN_ACTION", "encoding.encodeFoo"));
    // The five plugins still to come are registered and say so; the tovra must require them.
    EXPECT_EQ(bridge("fs.stat", "{}"),
              errorEnvelope("b", "PERMISSION_DENIED", "plugin fs not required by the tovra"));
    // The socket path routes a plugin action as a bridge action of the named tovra.
    EXPECT_EQ(verb("encoding.encodeHex", R"({"app_id":"enc","bytes_b64":"QUJD"})"), ok("r", R"({"out":"414243"})"));
}
