#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovra::host {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TempDir;
namespace fs = std::filesystem;

class Supervisor : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp.path + "/user/plugins/p1");
        fs::create_directories(tmp.path + "/user/plugins/.hidden");
        sup.setUserDataDir(tmp.path + "/user");
    }
    std::string dev(const std::string &name) { return tmp.path + "/" + name; }
    TempDir tmp;
    RuntimeSupervisor sup;
};

TEST_F(Supervisor, ASecondSpawnOfALabelEvictsTheFirstAndItsDirectoryGoes) {
    LogCapture log;
    fs::create_directories(dev("d2") + "/plugins/p1"); // an entry of its own stays
    int32_t a = sup.startDevRuntime(dev("d1"), dev("d1.sock"), "L", false);
    EXPECT_EQ(a, 1);
    EXPECT_TRUE(fs::is_symlink(dev("d1") + "/plugins/p1"));
    EXPECT_FALSE(fs::exists(dev("d1") + "/plugins/.hidden"));
    EXPECT_EQ(sup.armCount(), 1u);
    int32_t b = sup.startDevRuntime(dev("d2"), dev("d2.sock"), "L", true);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(fs::is_symlink(dev("d2") + "/plugins/p1"));
    EXPECT_TRUE(log.has("[dev-runtime] evicting stale handle id=1 label=L (new dev for same app)"));
    ASSERT_TRUE(log.waitFor("[dev-runtime] id=1 torn down (socket=" + dev("d1.sock") + ")"));
    EXPECT_FALSE(fs::exists(dev("d1")));
    EXPECT_FALSE(fs::exists(dev("d1.sock")));
    EXPECT_TRUE(fs::exists(dev("d2.sock")));
    EXPECT_EQ(sup.armCount(), 0u); // the evicted arm is gone; the second had no jobs
    EXPECT_TRUE(log.has("[dev-runtime] id=2 READY socket=" + dev("d2.sock") + " data=" + dev("d2") + " label=L"));
}

TEST_F(Supervisor, AFailedSpawnUsesNoIdAndStopTakesTheIdAsText) {
    LogCapture log;
    EXPECT_EQ(sup.startDevRuntime(dev("d1"), dev("no/such/dir/x.sock"), "", true), 0);
    EXPECT_TRUE(log.has("[dev-runtime] tovra_serve_start(" + dev("no/such/dir/x.sock") + ") failed fd="));
    EXPECT_EQ(sup.startDevRuntime(dev("d1"), dev("d1.sock"), "", true), 1);
    EXPECT_EQ(sup.startDevRuntime(dev("d2"), dev("d2.sock"), "other", true), 2);
    HostInvokeScope scope{"default", &sup};
    char *reply = localHostInvoke(&scope, "host.daemon.stop", R"({"pid":"2"})");
    EXPECT_STREQ(reply, R"({"ok":true,"data":{"stopped":true}})");
    std::free(reply);
    ASSERT_TRUE(log.waitFor("[dev-runtime] id=2 torn down"));
    EXPECT_FALSE(log.has("[dev-runtime] id=1 torn down"));
    EXPECT_TRUE(sup.stopBySocket(dev("d1.sock")));
    EXPECT_FALSE(sup.stopBySocket(dev("nothing.sock")));
    ASSERT_TRUE(sup.waitAllTornDown(60s));
}

TEST_F(Supervisor, SpawnThroughTheHostVerbAnswersThePid) {
    HostInvokeScope scope{"default", &sup};
    std::string params = R"({"data_dir":")" + dev("d1") + R"(","socket":")" + dev("d1.sock") + R"(","no_jobs":true})";
    char *reply = localHostInvoke(&scope, "host.daemon.spawn", params.c_str());
    EXPECT_STREQ(reply, R"({"ok":true,"data":{"pid":1}})");
    std::free(reply);
    sup.reapAll();
    ASSERT_TRUE(sup.waitAllTornDown(60s));
}

TEST_F(Supervisor, RefusesPathsThatHoldTheUsersData) {
    LogCapture log;
    fs::create_directories(dev("plain-file-parent"));
    { std::ofstream(dev("not-a-socket")) << "keep"; }
    const char *home = std::getenv("HOME");
    struct Case {
        std::string dataDir, socket;
    } cases[] = {
        {"relative/dir", dev("a.sock")},
        {"/", dev("a.sock")},
        {"/tmp/../", dev("a.sock")},
        {tmp.path + "/user", dev("a.sock")},
        {tmp.path + "/user/inner", dev("a.sock")},
        {tmp.path, dev("a.sock")}, // holds the user data directory
        {dev("d1"), dev("not-a-socket")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sup.startDevRuntime(c.dataDir, c.socket, "", true), 0) << c.dataDir << " " << c.socket;
    if (home && home[0]) {
        EXPECT_EQ(sup.startDevRuntime(home, dev("a.sock"), "", true), 0);
        EXPECT_EQ(sup.startDevRuntime(fs::path(home).parent_path().string(), dev("a.sock"), "", true), 0);
    }
    EXPECT_TRUE(fs::exists(tmp.path + "/user/plugins/p1"));
    std::ifstream kept(dev("not-a-socket"));
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(log.count("[dev-runtime] refused"), int(std::size(cases)) + (home && home[0] ? 2 : 0));
    // Refusals use no id.
    EXPECT_EQ(sup.startDevRuntime(dev("d1"), dev("d1.sock"), "", true), 1);
    sup.reapAll();
    ASSERT_TRUE(sup.waitAllTornDown(60s));
}

} // namespace
} // namespace tovra::host
