// tovra_mcp_start, tovra_mcp_register_runtime and tovra_mcp_unregister_runtime: the process's
// one agent server and the runtimes its tools see.
#include "core/api/mcp_entries.h"

#include "core/api/entry_guard.h"
#include "core/servers/mcp_server.h"
#include "core/tovra.h"

#include <cstdlib>
#include <vector>

using namespace tovra;
using namespace tovra::api;

namespace {

constexpr uint16_t kPort = 7330;

// The port to serve on; tests that run many runtimes at once give each its own.
uint16_t mcpPort() {
    const char *v = std::getenv("TOVRA_TEST_MCP_PORT");
    if (v == nullptr || v[0] == '\0')
        return kPort;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    return *end == '\0' && n > 0 && n < 65536 ? uint16_t(n) : kPort;
}

class CoreMcpAdapter final : public mcp::McpCore {
public:
    explicit CoreMcpAdapter(void *handle) : handle_(handle) {}

    std::optional<std::string> listTovras() override { return takeText(tovra_list_tovras(handle_)); }
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        return takeText(tovra_dispatch_inproc(handle_, request.data(), request.size()));
    }
    std::optional<std::string> bridgeDispatch(std::string_view appId, std::string_view request) override {
        std::string app(appId);
        std::string text(request);
        return takeText(tovra_bridge_dispatch_session(handle_, 0, app.c_str(), text.c_str()));
    }

private:
    void *handle_;
};

// The server this process started and the handle it was started for; it stops when that
// handle closes.
struct Started {
    void *handle = nullptr;
    std::unique_ptr<mcp::McpServer> server;
};
std::vector<Started> &servers() {
    static auto *s = new std::vector<Started>;
    return *s;
}
std::mutex &serversMu() {
    static auto *m = new std::mutex;
    return *m;
}

} // namespace

namespace tovra::api {

std::shared_ptr<mcp::McpCore> mcpCoreOf(void *handle) { return std::make_shared<CoreMcpAdapter>(handle); }

void leaveMcpRegistry(Core &core) {
    mcp::RuntimeRegistry::process().remove(&core, true);
    // No tool call uses the handle any more; the server of this runtime goes with it, and so
    // does its mcp.json.
    std::vector<Started> ending;
    {
        std::lock_guard lock(serversMu());
        auto &all = servers();
        for (auto it = all.begin(); it != all.end();) {
            if (it->handle == &core) {
                ending.push_back(std::move(*it));
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    ending.clear();
}

} // namespace tovra::api

extern "C" {

int32_t tovra_mcp_start(void *handle) {
    if (handle == nullptr)
        return -1;
    return runGuarded(handle, int32_t(0), [&](Core &core) -> int32_t {
        mcp::RuntimeRegistry &registry = mcp::RuntimeRegistry::process();
        registry.setMain(handle, mcpCoreOf(handle));
        std::lock_guard lock(serversMu());
        // A second start finds the port its own server holds: that server serves on, and its
        // file stays.
        if (!servers().empty())
            return 0;
        mcp::McpOptions opts;
        opts.port = mcpPort();
        opts.dataDir = core.dataDir;
        // A failed start has said why on standard error; the runtime goes on without it.
        if (auto s = mcp::McpServer::start(registry, opts))
            servers().push_back({handle, std::move(*s)});
        return 0;
    });
}

void tovra_mcp_register_runtime(void *handle) {
    if (handle == nullptr)
        return;
    runGuarded(handle, 0, [&](Core &) {
        mcp::RuntimeRegistry::process().add(handle, mcpCoreOf(handle));
        return 0;
    });
}

void tovra_mcp_unregister_runtime(void *handle) {
    if (handle != nullptr)
        mcp::RuntimeRegistry::process().remove(handle, false);
}

} // extern "C"
