// The agent server in front of real handles: the tools' requests go through the C entries
// into the runtime, a closing handle leaves the registry first, and nothing secret reaches a
// result or the log.
#include "core/api/mcp_entries.h"

#include "core/api/test_support.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/servers/mcp_server.h"
#include "core/servers/testing/http_client.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace tovra;
using tovra::api::test_support::take;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0","description":"d","extra":1,)"
    R"("permissions":["data:read","data:write","settings:read","settings:write","secrets:write"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"}}}}},"ui":{"type":"Page"}})";
constexpr std::string_view kDevOnly =
    R"({"manifest":{"id":"devonly","name":"Dev","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"}}}}},"ui":{"type":"Page"}})";


char *okHost(void *, const char *, const char *) { return strdup(R"({"ok":true,"data":{}})"); }

struct Runtime {
    explicit Runtime(std::initializer_list<std::string_view> packages) {
        char tmpl[] = "/tmp/tovra-mcp-entries-XXXXXX";
        dir = ::mkdtemp(tmpl);
        h = tovra_open(dir.c_str());
        EXPECT_NE(h, nullptr);
        auto *core = static_cast<api::Core *>(h);
        for (std::string_view pkg : packages) {
            Arena a;
            auto v = json::parse(a, pkg).value();
            EXPECT_TRUE(core->provider->putTovra(v.findObject("manifest")->stringOr("id", ""), pkg, 1));
        }
        tovra_set_host_invoke(h, nullptr, okHost);
    }
    ~Runtime() {
        close();
        fs::remove_all(dir);
    }
    void close() {
        if (h != nullptr)
            tovra_close(h);
        h = nullptr;
    }
    std::string dir;
    void *h = nullptr;
};

class McpEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mcp::McpOptions o;
        o.port = 0;
        o.dataDir = main_.dir;
        mcp::RuntimeRegistry::process().setMain(main_.h, api::mcpCoreOf(main_.h));
        auto s = mcp::McpServer::start(mcp::RuntimeRegistry::process(), o);
        ASSERT_TRUE(s);
        server_ = std::move(*s);
    }
    void TearDown() override { server_.reset(); }

    // The tool's text and whether it is an error.
    std::pair<std::string, bool> tool(std::string_view name, std::string_view args) {
        std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + std::string(name) +
                           R"(","arguments":)" + std::string(args) + "}}";
        std::string got = mcp::peer::bodyOf(mcp::peer::post(server_->port(), server_->token(), body));
        Arena a;
        auto v = json::parse(a, got);
        if (!v || !v->findObject("result"))
            return {"<no result: " + got + ">", true};
        const json::Value &r = *v->findObject("result");
        return {std::string((*r.find("content"))[0].stringOr("text", "")), r.trueAt("isError")};
    }

    Runtime main_{kNotes};
    std::unique_ptr<mcp::McpServer> server_;
};

TEST_F(McpEntriesTest, RecordsMadeByOneToolAreListedByAnother) {
    auto [created, createErr] = tool("tovra_create", R"({"app_id":"notes","collection":"notes","data":{"title":"first"}})");
    EXPECT_FALSE(createErr) << created;
    EXPECT_TRUE(created.starts_with(R"({"id":"mcp","ok":true,"data":{"id":")")) << created;
    auto [listed, listErr] = tool("tovra_query", R"({"app_id":"notes","collection":"notes"})");
    EXPECT_FALSE(listErr);
    EXPECT_NE(listed.find(R"("title":"first")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("total":1)"), std::string::npos) << listed;

    auto [bad, badErr] = tool("tovra_query", R"({"app_id":"notes","collection":"nope"})");
    EXPECT_TRUE(badErr);
    EXPECT_TRUE(bad.starts_with(R"({"id":"mcp","ok":false,"error":{)")) << bad;

    auto [detail, detailErr] = tool("tovra_app", R"({"app_id":"notes"})");
    EXPECT_FALSE(detailErr) << detail;
    EXPECT_TRUE(detail.starts_with(R"({"id":"notes","name":"Notes","description":"d","version":"1.0.0",)")) << detail;
    EXPECT_EQ(detail.find("extra"), std::string::npos);
    EXPECT_TRUE(detail.ends_with(R"("ui":{"type":"Page"}})")) << detail;

    auto [apps, appsErr] = tool("tovra_apps", "{}");
    EXPECT_NE(apps.find(R"("id":"notes")"), std::string::npos) << apps;
}

TEST_F(McpEntriesTest, ConfigureWritesTextsAndKeepsValuesOutOfSight) {
    auto [text, isError] =
        tool("tovra_configure", R"({"app_id":"notes","settings":{"site":"x","limit":5},"secrets":{"api":"hunter2-value"},"run":false})");
    EXPECT_EQ(text, R"({"ok":true,"settings_written":2,"secrets_written":1,"ran":false})");
    EXPECT_FALSE(isError);
    for (auto [key, value] : {std::pair{"site", R"("x")"}, std::pair{"limit", R"("5")"}}) {
        std::string req = R"({"id":"g","action":"settings.get","params":{"key":")" + std::string(key) + R"("}})";
        EXPECT_EQ(take(tovra_bridge_dispatch_session(main_.h, 0, "notes", req.c_str())),
                  R"({"id":"g","ok":true,"data":{"value":)" + std::string(value) + "}}");
    }
    // The run is a socket verb; what it answers decides "ran", and a failed run fails the call.
    auto [ran, ranErr] = tool("tovra_configure", R"({"app_id":"notes"})");
    bool runOk = ran == R"({"ok":true,"settings_written":0,"secrets_written":0,"ran":true})";
    EXPECT_TRUE(runOk || ran == R"({"ok":false,"settings_written":0,"secrets_written":0,"ran":false})") << ran;
    EXPECT_EQ(ranErr, !runOk);
    for (const log::Entry &e : log::tail(0, 4096))
        EXPECT_EQ(e.msg.find("hunter2"), std::string::npos) << e.msg;
}

TEST_F(McpEntriesTest, OauthAnswersAsThePluginDoes) {
    auto [text, isError] = tool("tovra_oauth", R"({"app_id":"notes","provider":"gh","action":"status"})");
    EXPECT_TRUE(text.starts_with(R"({"id":"mcp","ok":)")) << text;
    EXPECT_EQ(isError, text.find(R"("ok":true)") == std::string::npos);
}

// A registered runtime serves the tovras it lists; once closed it is gone from the registry,
// and a closed main runtime leaves the tools with no runtime at all.
TEST_F(McpEntriesTest, ClosedHandlesLeaveTheRegistryFirst) {
    Runtime dev{kDevOnly};
    tovra_mcp_register_runtime(dev.h);
    EXPECT_FALSE(tool("tovra_create", R"({"app_id":"devonly","collection":"notes","data":{"title":"d"}})").second);
    EXPECT_NE(tool("tovra_query", R"({"app_id":"devonly","collection":"notes"})").first.find(R"("total":1)"),
              std::string::npos);
    EXPECT_EQ(take(tovra_bridge_dispatch_session(main_.h, 0, "devonly", R"({"id":"l","action":"data.list","params":{"collection":"notes"}})"))
                  .find(R"("ok":true)"),
              std::string::npos)
        << "the main runtime does not hold devonly";

    // Calls racing the close each get one answer: a result, never a crash or a hang.
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop)
            tool("tovra_query", R"({"app_id":"devonly","collection":"notes"})");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dev.close();
    stop = true;
    caller.join();
    auto [text, isError] = tool("tovra_query", R"({"app_id":"devonly","collection":"notes"})");
    EXPECT_TRUE(isError);
    EXPECT_EQ(text.find(R"("total":1)"), std::string::npos) << "served by the closed runtime: " << text;

    main_.close();
    EXPECT_EQ(tool("tovra_query", R"({"app_id":"notes","collection":"notes"})"),
              (std::pair<std::string, bool>{R"({"error":"no runtime"})", true}));
    EXPECT_EQ(tool("tovra_apps", "{}"), (std::pair<std::string, bool>{"[]", false}));
}

TEST(McpEntryTest, NullHandles) {
    EXPECT_EQ(tovra_mcp_start(nullptr), -1);
    tovra_mcp_register_runtime(nullptr);
    tovra_mcp_unregister_runtime(nullptr);
}

} // namespace
