#include "core/plugins/plugin_install.h"

#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;
namespace fs = std::filesystem;

namespace {

struct InstallTest : ::testing::Test {
    TempDir tmp;
    fs::path plugins = tmp.path / "plugins";

    std::expected<void, InstallFailure> install(std::string_view paramsJson) {
        Arena arena;
        auto params = json::parse(arena, paramsJson);
        EXPECT_TRUE(params) << paramsJson;
        return installPackage(plugins.string(), *params);
    }
    // Every file under the plugins directory, relative to it.
    std::set<std::string> files() {
        std::set<std::string> out;
        if (fs::exists(plugins))
            for (auto &e : fs::recursive_directory_iterator(plugins))
                out.insert(fs::relative(e.path(), plugins).string());
        return out;
    }
    static std::string read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

std::string quoted(std::string_view s) {
    std::string q;
    json::appendQuoted(q, s);
    return q;
}

const std::string kManifest = quoted(R"({"manifest":{"id":"demo","namespace":"demo","version":"1.2.0"}})");

} // namespace

TEST_F(InstallTest, EveryRefusalLeavesNothing) {
    auto withFiles = [](std::string_view files) {
        return "{\"manifest_json\":" + kManifest + ",\"files\":" + std::string(files) + "}";
    };
    auto withManifest = [](std::string_view doc) { return "{\"manifest_json\":" + quoted(doc) + ",\"files\":[]}"; };
    struct Case {
        std::string params;
        std::string_view code, message;
    } cases[] = {
        {"{}", "VALIDATION_MANIFEST", "missing params.manifest_json"},
        {R"({"manifest_json":7})", "VALIDATION_MANIFEST", "missing params.manifest_json"},
        {withManifest("{"), "VALIDATION_MANIFEST", "bad manifest_json"},
        {withManifest("[]"), "VALIDATION_MANIFEST", "manifest not object"},
        {withManifest(R"({"manifest":[]})"), "VALIDATION_MANIFEST", "manifest not object"},
        {withManifest(R"({"manifest":{"version":"1.0.0"}})"), "VALIDATION_MANIFEST", "manifest missing id"},
        {withManifest(R"({"id":"../x"})"), "VALIDATION_MANIFEST", "unsafe id or version"},
        {withManifest(R"({"id":"a/b"})"), "VALIDATION_MANIFEST", "unsafe id or version"},
        {withManifest(R"({"id":"ok","version":"../../x"})"), "VALIDATION_MANIFEST", "unsafe id or version"},
        {withManifest(R"({"id":"ok","version":".hidden"})"), "VALIDATION_MANIFEST", "unsafe id or version"},
        {withFiles(R"("x")"), "VALIDATION_MANIFEST", "params.files not array"},
        {withFiles("[]"), "VALIDATION_MANIFEST", "params.files empty"},
        {withFiles(R"([{"rel":1,"b64":""},"x"])"), "VALIDATION_MANIFEST", "params.files empty"},
        {"{\"manifest_json\":" + kManifest + "}", "VALIDATION_MANIFEST", "missing params.files or params.wasm_b64"},
        {withFiles(R"([{"rel":"a","b64":"QUJDR"}])"), "VALIDATION_MANIFEST", "bad file base64"},
        {withFiles(R"([{"rel":"a","b64":"@@@@"}])"), "VALIDATION_MANIFEST", "bad file base64"},
        {withFiles(R"([{"rel":"ok","b64":"QUJD"},{"rel":"../x","b64":"QUJD"}])"), "VALIDATION_MANIFEST",
         "unsafe file rel"},
        {withFiles(R"([{"rel":"a/../b","b64":"QUJD"}])"), "VALIDATION_MANIFEST", "unsafe file rel"},
        {withFiles(R"([{"rel":"/etc/x","b64":"QUJD"}])"), "VALIDATION_MANIFEST", "unsafe file rel"},
        {withFiles(R"([{"rel":"ok","b64":"QUJD"},{"rel":"ok/below","b64":"QUJD"}])"), "INTERNAL",
         "write plugin file"},
    };
    for (const Case &c : cases) {
        auto r = install(c.params);
        ASSERT_FALSE(r) << c.params;
        EXPECT_EQ(r.error().code, c.code) << c.params;
        EXPECT_EQ(r.error().message, c.message) << c.params;
        EXPECT_EQ(files(), std::set<std::string>{}) << c.params;
    }
    EXPECT_FALSE(fs::exists(tmp.path / "x"));
}

TEST_F(InstallTest, WritesTheWholePackage) {
    std::string params = "{\"manifest_json\":" + kManifest +
                         R"(,"files":[{"rel":"sub/dir/file.bin","b64":"QUI="},{"rel":"dist/demo","b64":"IyE=","exec":true},)"
                         R"({"rel":"plain","b64":"","exec":false},{"rel":7}]})";
    ASSERT_TRUE(install(params));
    fs::path dir = plugins / "demo/1.2.0";
    EXPECT_EQ(files(), (std::set<std::string>{"demo", "demo/1.2.0", "demo/1.2.0/tplugin.json", "demo/1.2.0/sub",
                                              "demo/1.2.0/sub/dir", "demo/1.2.0/sub/dir/file.bin", "demo/1.2.0/dist",
                                              "demo/1.2.0/dist/demo", "demo/1.2.0/plain"}));
    EXPECT_EQ(read(dir / "tplugin.json"), R"({"manifest":{"id":"demo","namespace":"demo","version":"1.2.0"}})");
    EXPECT_EQ(read(dir / "sub/dir/file.bin"), "AB"); // "==" padding: three quarters of 4, less 2
    EXPECT_EQ(fs::status(dir / "dist/demo").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0755));

    // The same version again replaces the package whole.
    ASSERT_TRUE(install("{\"manifest_json\":" + kManifest + R"(,"files":[{"rel":"only","b64":"QUJD"}]})"));
    EXPECT_EQ(files(), (std::set<std::string>{"demo", "demo/1.2.0", "demo/1.2.0/tplugin.json", "demo/1.2.0/only"}));
}

TEST_F(InstallTest, IdVersionAndModulePlace) {
    struct Case {
        std::string_view manifest;
        std::string file; // where the module lands
    } cases[] = {
        {R"({"manifest":{"namespace":"ns_only"}})", "ns_only/0.0.0/dist/ns_only.wasm"},
        {R"({"manifest":{"id":"w","version":"1.0.0","backend":{"path":"dist"}}})", "w/1.0.0/dist/w.wasm"},
        {R"({"manifest":{"id":"p","version":"1.0.0","backend":{"path":"lib/m.wasm"}}})", "p/1.0.0/lib/m.wasm"},
        {R"({"id":"bare","version":"2.0.0"})", "bare/2.0.0/dist/bare.wasm"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(install("{\"manifest_json\":" + quoted(c.manifest) + R"(,"wasm_b64":"AGFzbQ=="})")) << c.manifest;
        EXPECT_EQ(read(plugins / c.file), kWasmMagic) << c.manifest;
    }
}

TEST_F(InstallTest, APluginsDirectoryThatCannotHoldThePackage) {
    writeFile(plugins, "a file, not a directory");
    auto r = install("{\"manifest_json\":" + kManifest + R"(,"files":[{"rel":"a","b64":"QUJD"}]})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "INTERNAL");
    EXPECT_EQ(r.error().message, "mkdir plugin dir");
}
