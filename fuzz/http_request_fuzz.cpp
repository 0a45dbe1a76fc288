// Requests to the agent server: the header block, its fields and origin, then the body as a
// JSON-RPC message answered over a runtime that echoes. None may crash; the fields must lie
// inside the block and every answer must be one JSON object.
#include "core/base/json.h"
#include "core/servers/http_request.h"
#include "core/servers/mcp_protocol.h"

#include <cstdlib>

using namespace tovra;

namespace {

class EchoCore : public mcp::McpCore {
public:
    std::optional<std::string> listTovras() override { return R"([{"id":"a"},{"id":"b"}])"; }
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        return R"({"id":"mcp","ok":true,"data":{"manifest":{"id":"a"},"ui":{"type":"Page"},"r":)" + std::string(request) + "}}";
    }
    std::optional<std::string> bridgeDispatch(std::string_view, std::string_view request) override {
        return R"({"id":"mcp","ok":true,"data":)" + std::string(request) + "}";
    }
};

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

mcp::RuntimeRegistry &registry() {
    static mcp::RuntimeRegistry *r = [] {
        auto *reg = new mcp::RuntimeRegistry;
        auto core = std::make_shared<EchoCore>();
        reg->setMain(core.get(), core);
        reg->add(reg, std::make_shared<EchoCore>());
        return reg;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (bytes.size() > mcp::http::kMaxRequest)
        bytes = bytes.substr(0, mcp::http::kMaxRequest);
    size_t headLen = mcp::http::headerBlockLength(bytes);
    std::string_view body = bytes;
    if (headLen > 0) {
        std::string_view block = bytes.substr(0, headLen);
        mcp::http::RequestHead head = mcp::http::parseHead(block);
        if (!inside(head.method, block) || (head.bearer && !inside(*head.bearer, block)) ||
            (head.origin && !inside(*head.origin, block)) || (head.host && !inside(*head.host, block)))
            std::abort();
        if (head.origin)
            mcp::http::originIsLoopback(*head.origin);
        if (head.host)
            mcp::http::hostIsOurs(*head.host, 7330);
        body = bytes.substr(headLen, std::min(head.contentLength, bytes.size() - headLen));
    }
    std::string answer = mcp::answerMessage(registry(), body);
    if (!answer.empty()) {
        Arena a;
        auto v = json::parse(a, answer, {.maxDepth = 1024, .maxBytes = size_t(1) << 30, .requireUtf8 = false});
        if (!v || !v->isObject())
            std::abort();
    }
    return 0;
}
