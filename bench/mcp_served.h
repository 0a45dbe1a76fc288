// A core on a directory of its own, its data put in place first, then served on the agent server
// at a loopback port; the directory goes with the rig.
#pragma once

#include "core/tovra.h"

#include "core/api/core.h"
#include "core/api/mcp_entries.h"
#include "core/servers/mcp_server.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tovra::bench {

struct McpServed {
    std::string dir;
    void *h = nullptr;
    mcp::RuntimeRegistry registry;
    std::unique_ptr<mcp::McpServer> server;

    // fill(core, handle) puts the tovras and records in place before the server starts.
    template <class Fill> McpServed(const char *prefix, Fill fill) {
        std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        h = tovra_open(dir.c_str());
        fill(*static_cast<api::Core *>(h), h);
        registry.setMain(h, api::mcpCoreOf(h));
        mcp::McpOptions o;
        o.port = 0;
        server = std::move(*mcp::McpServer::start(registry, o));
    }
    ~McpServed() {
        server.reset();
        registry.remove(h, true);
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    McpServed(const McpServed &) = delete;
    McpServed &operator=(const McpServed &) = delete;
};

} // namespace tovra::bench
