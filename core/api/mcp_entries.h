// The core's side of the agent server (mcp_entries.cpp): the tools reach a handle through its
// C entries, as any caller would, so a closing handle refuses them.
#pragma once

#include "core/api/core.h"
#include "core/servers/mcp_registry.h"

#include <memory>

namespace tovra::api {

// The tools' view of a handle.
std::shared_ptr<mcp::McpCore> mcpCoreOf(void *handle);

// Close's first step: the handle leaves the agent server's registry (as main runtime and in
// every slot), and close waits for the tool calls that still use it.
void leaveMcpRegistry(Core &core);

} // namespace tovra::api
