// A served runtime against clients that push its limits: state pointers at and far past the
// nesting limit through each entry there is (the bridge, the C entry and the socket verb),
// and socket requests that claim the host's trust.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/api/test_support.h"
#include "core/base/log.h"
#include "core/packages/test_archive_util.h"
#include "core/runtime/json_pointer.h"
#include "core/servers/testing/client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::serve::peer::Client;

namespace {

constexpr std::string_view kDemo =
    R"({"manifest":{"id":"demo","version":"1.0.0","name":"Demo"},"ui":{"type":"Page"}})";

std::unique_ptr<RuntimePort> demoRuntime(Core &c) {
    RuntimeWiring w;
    w.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
        return id == "demo" ? std::optional<std::string>(std::string(kDemo)) : std::nullopt;
    };
    return makeRuntimePort(c, std::move(w));
}

struct Served {
    explicit Served(std::function<std::unique_ptr<RuntimePort>(Core &)> makeRuntime = makeDefaultRuntime) {
        dir = test_support::tempDir("tovra-served");
        socket = dir + "/tovra.sock";
        OpenOptions o;
        o.makeRuntime = std::move(makeRuntime);
        core = openCore(dir.c_str(), o);
        EXPECT_NE(core, nullptr);
        fd = tovra_serve_start(core, socket.c_str());
        EXPECT_GE(fd, 0);
        loop = std::thread([this] { tovra_serve_run(core, fd, nullptr); });
    }
    ~Served() {
        tovra_serve_shutdown(fd);
        loop.join();
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
    std::string dir, socket;
    Core *core = nullptr;
    int32_t fd = -1;
    std::thread loop;
};

std::string pathOf(std::string_view first, size_t segments) {
    std::string path = "/" + std::string(first);
    path.reserve(segments * 2 + path.size());
    for (size_t i = 1; i < segments; ++i)
        path += "/a";
    return path;
}

// The three entries answer every length, refuse the ones past the limit with a message that
// names it, and the runtime goes on serving; what they stored reads back whole.
TEST(ServedClientsTest, PointersAtAndPastTheNestingLimit) {
    log::setStderrEnabled(false);
    Served s(demoRuntime);
    uint64_t w = tovra_window_attach(s.core, "demo", nullptr, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    Client client(s.socket);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.hello("json"));

    const size_t limit = runtime::pointer::kMaxWriteTokens;
    const std::string refusal =
        R"({"code":"VALIDATION_MANIFEST","message":"path has more than )" + std::to_string(limit) + R"( segments"})";
    int64_t rpcId = 1;
    for (size_t segments : {size_t(100), limit, limit + 1, size_t(300'000)}) {
        bool stored = segments <= limit;
        for (std::string_view first : {"state", "form"}) {
            SCOPED_TRACE(std::string(first) + " " + std::to_string(segments));
            std::string path = pathOf(first, segments);

            std::string request = R"({"id":"b","action":"setState","params":{"statePath":")" + path + R"(","value":1}})";
            std::string bridged = take(tovra_bridge_dispatch_session(s.core, w, "demo", request.c_str()));
            EXPECT_EQ(bridged, stored ? R"({"id":"b","ok":true,"data":{}})" : R"({"id":"b","ok":false,"error":)" + refusal + "}");

            EXPECT_EQ(tovra_state_mutate(s.core, w, path.c_str(), "2", true), stored);

            ASSERT_TRUE(client.request(rpcId, "state.mutate",
                                       R"({"window_id":)" + std::to_string(w) + R"(,"path":")" + path + R"(","value":3})"));
            auto answer = client.nextJson(60000);
            ASSERT_TRUE(answer.has_value());
            EXPECT_NE(answer->find(stored ? R"("ok":true,"data":{})" : refusal), std::string::npos) << answer->substr(0, 300);
            ++rpcId;

            // Still serving, and the tree holds nothing the reader could not take back.
            ASSERT_TRUE(client.request(rpcId++, "tovra.list"));
            ASSERT_TRUE(client.nextResult(60000).has_value());
            std::string snapshot = take(tovra_state_snapshot(s.core, w));
            Arena a;
            auto tree = json::parse(a, snapshot);
            ASSERT_TRUE(tree) << errorName(tree.error());
            const json::Value *deepest = runtime::pointer::get(*tree, pathOf(first, std::min(segments, limit)));
            ASSERT_NE(deepest, nullptr);
            EXPECT_EQ(json::toString(*deepest), "3");
        }
    }
    log::setStderrEnabled(true);
}

// Only the host's own in-process dispatch may skip the user's confirmation: over the socket
// "trusted" means nothing and a patch that adds a permission asks (and, with no host
// connection to ask, is declined), while the same requests in process go through.
TEST(ServedClientsTest, SocketRequestsNeverCarryTheHostsTrust) {
    log::setStderrEnabled(false);
    Served s;
    Client client(s.socket);
    ASSERT_TRUE(client.hello("json"));
    std::string archive = packages::testing::packageArchive(
        R"({"id":"notes","version":"1.0.0","name":"N","permissions":["data:read"]})", R"({"type":"Page"})");
    std::string install = R"({"trusted":true,"bytes_b64":")" + packages::testing::base64Of(archive) + R"("})";
    std::string patch = R"({"app_id":"notes","patch":{"ops":[{"op":"addPermission","name":"data:write"}]}})";
    const std::string declined = R"("error":{"code":"INSTALL_DECLINED","message":"user declined or no confirm channel"})";
    auto overSocket = [&](int64_t id, std::string_view method, const std::string &params) {
        EXPECT_TRUE(client.request(id, method, params));
        return client.nextJson(60000).value_or("<none>");
    };
    auto inProcess = [&](std::string_view method, const std::string &params) {
        std::string req = R"({"id":"i","action":")" + std::string(method) + R"(","params":)" + params + "}";
        return take(tovra_dispatch_inproc(s.core, req.data(), req.size()));
    };

    EXPECT_NE(overSocket(1, "tovra.install", install).find(declined), std::string::npos);
    EXPECT_EQ(inProcess("tovra.install", install), R"({"id":"i","ok":true,"data":{"id":"notes","version":"1.0.0"}})");
    EXPECT_NE(overSocket(2, "tovra.patch", patch).find(declined), std::string::npos);
    EXPECT_EQ(inProcess("tovra.get", R"({"app_id":"notes"})").find("data:write"), std::string::npos);
    EXPECT_TRUE(inProcess("tovra.patch", patch).starts_with(R"({"id":"i","ok":true)"));
    EXPECT_NE(inProcess("tovra.get", R"({"app_id":"notes"})").find(R"("permissions":["data:read","data:write"])"),
              std::string::npos);
    log::setStderrEnabled(true);
}

} // namespace
