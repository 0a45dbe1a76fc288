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

std::string readToken(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "";
    std::string head(4096, '\0');
    size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    head.resize(got);
    constexpr std::string_view kKey = "\"token\":\"";
    size_t at = head.find(kKey);
    if (at == std::string::npos)
        return "";
    at += kKey.size();
    size_t end = head.find('"', at);
    if (end == std::string::npos || end == at)
        return "";
    std::string token = head.substr(at, end - at);
    for (unsigned char c : token)
        if (c < 0x20 || c == '\\')
            return "";
    return token;
}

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
