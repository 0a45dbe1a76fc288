#include "core/servers/mcp_file.h"

#include "core/base/io.h"
#include "core/base/json.h"
#include "core/base/ulid.h"
#include "core/servers/mcp_tools.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace tovra::mcp {

Result<std::string> newToken() {
    uint8_t bytes[16];
    if (!fillSystemRandom(bytes, sizeof bytes))
        return fail(Error::Internal);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (uint8_t b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

std::string fileText(std::string_view url, std::string_view token) {
    std::string out = R"({"transport":"http","url":)";
    json::appendQuoted(out, url);
    out += R"(,"token":)";
    json::appendQuoted(out, token);
    out += R"(,"tools":[)";
    for (size_t i = 0; i < kToolNames.size(); ++i) {
        if (i > 0)
            out += ',';
        json::appendQuoted(out, kToolNames[i]);
    }
    out += "]}";
    return out;
}

} // namespace tovra::mcp
