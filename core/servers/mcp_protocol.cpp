#include "core/servers/mcp_protocol.h"

#include "core/base/json.h"
#include "core/servers/mcp_tools.h"

namespace tovra::mcp {

namespace {

constexpr std::string_view kInitializeResult =
    R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"tovra","version":"0.1.0"}})";

} // namespace

std::string answerMessage(RuntimeRegistry &registry, std::string_view body) {
    Arena a;
    auto message = json::parse(a, body);
    if (!message)
        return rpcError(json::Value::null(), -32700, "parse error");
    if (!message->isObject())
        return rpcError(json::Value::null(), -32600, "invalid request");
    const json::Value *found = message->find("id");
    json::Value id = found ? *found : json::Value::null();
    std::string_view method = message->stringOr("method", "");
    if (method == "initialize")
        return rpcResult(id, kInitializeResult);
    if (method == "tools/list")
        return rpcResult(id, toolsListText());
    if (method == "tools/call") {
        const json::Value *params = message->find("params");
        return toolsCall(registry, id, params ? *params : json::Value::null());
    }
    if (method.size() >= 14 && method.starts_with("notifications/"))
        return "";
    return rpcError(id, -32601, "method not found");
}

} // namespace tovra::mcp
