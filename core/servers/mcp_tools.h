// The eight tools the agent server offers over the tovras of the registered runtimes, and the
// JSON-RPC responses that carry them. Every text is built whole; memory running out surfaces
// as std::bad_alloc, which the server answers with its fixed "internal" response.
#pragma once

#include "core/base/json.h"
#include "core/servers/mcp_registry.h"

#include <array>
#include <string>
#include <string_view>

namespace tovra::mcp {

inline constexpr std::array<std::string_view, 8> kToolNames = {
    "tovra_apps",   "tovra_app",    "tovra_query",     "tovra_create",
    "tovra_update", "tovra_delete", "tovra_configure", "tovra_oauth",
};

// The result of tools/list: the eight tool objects, one per line, fixed.
std::string_view toolsListText();

// {"jsonrpc":"2.0","id":<id>,"result":<resultJson>}; the id written as it came.
std::string rpcResult(const json::Value &id, std::string_view resultJson);
// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":"<message>"}}; message is a
// fixed text of ours.
std::string rpcError(const json::Value &id, int code, std::string_view message);
// The tool result {"content":[{"type":"text","text":<text>}],"isError":<flag>} as a response.
std::string toolText(const json::Value &id, std::string_view text, bool isError);

// tools/call with the request's params: a tool result, or a JSON-RPC error for a call that
// names no tool or carries no arguments.
std::string toolsCall(RuntimeRegistry &registry, const json::Value &id, const json::Value &params);

// Whether a reply envelope is a JSON object whose own "ok" member is true.
bool replySucceeded(std::string_view reply);

} // namespace tovra::mcp
