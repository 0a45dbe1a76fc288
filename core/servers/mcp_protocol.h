// One JSON-RPC message of an agent, as the HTTP body carries it, and its answer.
#pragma once

#include "core/servers/mcp_registry.h"

#include <string>
#include <string_view>

namespace tovra::mcp {

// Sent when the answer cannot be built for lack of memory.
inline constexpr std::string_view kInternalResponse =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"internal"}})";

// The JSON-RPC response to body: initialize, tools/list, tools/call, or an error. Empty for a
// notification, which gets no response. Throws std::bad_alloc when memory runs out.
std::string answerMessage(RuntimeRegistry &registry, std::string_view body);

} // namespace tovra::mcp
