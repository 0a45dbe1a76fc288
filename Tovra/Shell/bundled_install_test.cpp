#include "Tovra/Shell/bundled_install.h"
#include "Tovra/Runtime/test_support.h"
#include "core/base/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovra::host {
namespace {

using testing::FakeClient;
using testing::LogCapture;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(BundledInstall, RetiresOncePerDataDirectoryAndInstallsOnlyPackages) {
    TempDir tmp;
    std::string shipped = tmp.path + "/system";
    fs::create_directories(shipped);
    for (const char *name : {"a.tovra", "b.txt", "c.tovra", "d.tovra", "zz-planted.tovra"})
        std::ofstream(shipped + "/" + name) << "bytes of " << name;
    // The build's list: a and c as they are, d as it was built (it has changed since).
    std::ofstream(tmp.path + "/SHA256SUMS") << sha256Hex("bytes of a.tovra") << "  a.tovra\n"
                                            << sha256Hex("bytes of c.tovra") << "  c.tovra\n"
                                            << sha256Hex("other bytes") << "  d.tovra\n"
                                            << "not a line\n";
    LogCapture log;
    FakeClient client;
    client.reply = [](const std::string &r) -> std::string {
        if (r.find("tovra.install") != std::string::npos && r.find("\"bytes_b64\":\"Ynl0ZXMgb2YgYy50b3ZyYQ==\"") != std::string::npos)
            return R"({"ok":false,"error":{"code":"X","message":"no"}})";
        return R"({"ok":true,"data":{}})";
    };
    installBundledTovras(&client, tmp.path, shipped);
    ASSERT_EQ(client.requests.size(), 4u);
    EXPECT_EQ(client.requests[0], R"({"id":"retire","action":"tovra.uninstall","params":{"app_id":"scheduler"}})");
    EXPECT_EQ(client.requests[1], R"({"id":"retire","action":"tovra.uninstall","params":{"app_id":"jobs"}})");
    EXPECT_EQ(client.requests[2],
              R"({"id":"bundled_install","action":"tovra.install","params":{"bytes_b64":"Ynl0ZXMgb2YgYS50b3ZyYQ==","trusted":true}})");
    EXPECT_TRUE(log.has("[retire] removed superseded system tovra: scheduler"));
    EXPECT_TRUE(log.has("[retire] removed superseded system tovra: jobs"));
    EXPECT_TRUE(log.has("[bundled-install] a ok"));
    EXPECT_TRUE(log.has(R"([bundled-install] c: {"ok":false,"error":{"code":"X","message":"no"}})"));
    EXPECT_TRUE(log.has("[bundled-install] b.txt refused: not one of the packages this build shipped"));
    EXPECT_TRUE(log.has("[bundled-install] zz-planted.tovra refused: not one of the packages this build shipped"));
    EXPECT_TRUE(log.has("[bundled-install] d.tovra refused: its sha256 is not the one this build shipped"));

    client.requests.clear();
    installBundledTovras(&client, tmp.path, shipped);
    EXPECT_EQ(client.requests.size(), 2u); // no retire at the second start
    EXPECT_EQ(log.count("[retire]"), 2);
}

TEST(BundledInstall, WithoutTheBuildsListNothingIsInstalled) {
    TempDir tmp;
    std::string shipped = tmp.path + "/system";
    fs::create_directories(shipped);
    std::ofstream(shipped + "/a.tovra") << "bytes";
    std::ofstream(tmp.path + "/" + kRetiredMarker) << "";
    LogCapture log;
    FakeClient client;
    installBundledTovras(&client, tmp.path, shipped);
    EXPECT_TRUE(client.requests.empty());
    EXPECT_TRUE(log.has("[bundled-install] no list of the shipped packages at " + tmp.path + "/SHA256SUMS; none installed"));
}

TEST(BundledInstall, WithoutAClientNothingIsSent) {
    LogCapture log;
    installBundledTovras(nullptr, "/nonexistent", "/nonexistent");
    EXPECT_TRUE(log.has("[bundled-install] no userClient; daemon not ready"));
    EXPECT_TRUE(listTovras(nullptr).empty());
}

TEST(TovraEntryDecode, RequiredMembersAndTypesDecideTheEntry) {
    struct Case {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"id":"a","name":"A"})", true},
        {R"({"id":"a","name":"A","version":null,"window_width":null,"extra":[1]})", true},
        {R"({"id":"a","name":"A","window_width":360,"window_height":640,"window_style":"phone",
             "window_resizable":false,"has_settings":true,"ui":{"type":"Tray"},"renderer":"native",
             "name_i18n":{"default":"A","ja":"エー"},"requires":[{"plugin":"p","version":"^1"}]})", true},
        {R"({"name":"A"})", false},
        {R"({"id":null,"name":"A"})", false},
        {R"({"id":"a","name":5})", false},
        {R"({"id":"a","name":"A","window_width":"360"})", false},
        {R"({"id":"a","name":"A","window_width":1.5})", false},
        {R"({"id":"a","name":"A","has_settings":"true"})", false},
        {R"({"id":"a","name":"A","ui":{}})", false},
        {R"({"id":"a","name":"A","name_i18n":5})", false},
        {R"({"id":"a","name":"A","name_i18n":{"ja":5}})", false},
        {R"({"id":"a","name":"A","requires":[{"version":"1"}]})", false},
        {R"({"id":"a","name":"A","requires":{}})", false},
        {R"([1])", false},
    };
    for (const Case &c : cases) {
        Arena arena;
        auto v = json::parse(arena, c.json);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(TovraEntry::decode(*v).has_value(), c.ok) << c.json;
    }
    Arena arena;
    auto full = TovraEntry::decode(*json::parse(arena, cases[2].json));
    EXPECT_EQ(full->windowWidth, 360);
    EXPECT_EQ(full->uiType, "Tray");
    ASSERT_TRUE(full->requires_);
    EXPECT_EQ(full->requires_->at(0).plugin, "p");
}

TEST(TovraEntryDecode, TheListSkipsBadElementsAndNonListReplies) {
    FakeClient client;
    client.reply = [](const std::string &) {
        return std::string(R"({"ok":true,"data":[{"id":"a","name":"A"},{"id":5},{"id":"b","name":"B"}]})");
    };
    auto list = listTovras(&client);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "b");
    EXPECT_EQ(client.requests[0], R"({"id":"app_list","action":"tovra.list"})");
    for (const char *reply : {R"({"ok":false,"error":{}})", "[]", "nope", R"({"data":{"id":"a"}})"}) {
        client.reply = [reply](const std::string &) { return std::string(reply); };
        EXPECT_TRUE(listTovras(&client).empty()) << reply;
    }
}

} // namespace
} // namespace tovra::host
