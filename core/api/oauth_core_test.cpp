// The OAuth plugin in an opened core: its secrets reach the host through the bridge's
// secrets group, and closing the core ends a loopback sign-in that is still waiting.
#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/api/test_support.h"
#include "core/base/base64.h"
#include "core/packages/test_archive_util.h"
#include "core/plugins/builtin/oauth_test_support.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;
using tovra::plugins::oauth::testing::FakeProvider;
using tovra::plugins::oauth::testing::SecretsHost;

namespace {

bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(OAuthInCore, SecretsGoThroughTheHostAndCloseEndsAWaitingListener) {
    std::string dir = tempDir();
    SecretsHost host;
    FakeProvider provider;
    provider.set("/device", {200, R"({"device_code":"dc","user_code":"UC"})"});
    ::testing::internal::CaptureStderr();
    OpenOptions o;
    o.makeRuntime = makeDefaultRuntime;
    Core *core = openCore(dir.c_str(), o);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(core, nullptr) << log;
    tovra_set_host_invoke(core, &host, &SecretsHost::invoke);
    std::string archive = packages::testing::packageArchive(
        R"({"id":"oa","version":"1.0.0","name":"O","requires":[{"plugin":"oauth"}]})", R"({"type":"Page"})");
    std::string install = R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                          tovra::encodeBase64(archive) + "\"}}";
    ASSERT_NE(take(tovra_dispatch_inproc(core, install.data(), install.size())).find("\"ok\":true"),
              std::string::npos);
    auto bridge = [&](std::string_view action, const std::string &params) {
        std::string req = R"({"id":"b","action":"oauth.)" + std::string(action) + R"(","params":)" + params + "}";
        return take(tovra_bridge_dispatch_session(core, 0, "oa", req.c_str()));
    };
    std::string device = bridge("authorize", R"({"provider":"p","clientId":"c","deviceAuthorizationEndpoint":")" +
                                                 provider.base() + R"(/device","tokenEndpoint":")" + provider.base() +
                                                 "/token\"}");
    EXPECT_NE(device.find(R"("user_code":"UC")"), std::string::npos) << device;
    auto record = host.get("oa/oauth/p.pending");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->starts_with(R"({"device_code":"dc",)")) << *record;

    std::string loopback = bridge("authorize", R"({"provider":"github","clientId":"c","flow":"loopback"})");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(loopback, m, std::regex("127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback"))) << loopback;
    int port = std::stoi(m[1]);
    EXPECT_TRUE(canConnect(port));
    closeCore(core);
    EXPECT_FALSE(canConnect(port));
    std::filesystem::remove_all(dir);
}
