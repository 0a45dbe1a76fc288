#include "core/servers/http_request.h"

#include "core/base/ascii.h"

#include <array>
#include <string>
#include <limits>

namespace tovra::mcp::http {

namespace {

std::string_view trim(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// The value of a header line named name (lower case, colon included), or nullopt.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view nameColon) {
    if (!startsWithNoCase(line, nameColon))
        return std::nullopt;
    return line.substr(nameColon.size());
}

size_t parseLength(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && v[i] == ' ')
        ++i;
    size_t n = 0;
    bool any = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        size_t d = size_t(v[i] - '0');
        if (n > (std::numeric_limits<size_t>::max() - d) / 10)
            return 0;
        n = n * 10 + d;
        any = true;
    }
    return any ? n : 0;
}

// The comma-separated tokens of a Connection value: whether keep-alive is among them, and
// close is not.
bool asksKeepAlive(std::string_view v) {
    bool keep = false;
    while (!v.empty()) {
        size_t comma = v.find(',');
        std::string_view token = trim(v.substr(0, comma), " \t");
        if (token.size() == 5 && startsWithNoCase(token, "close"))
            return false;
        if (token.size() == 10 && startsWithNoCase(token, "keep-alive"))
            keep = true;
        if (comma == std::string_view::npos)
            break;
        v.remove_prefix(comma + 1);
    }
    return keep;
}

} // namespace

size_t headerBlockLength(std::string_view bytes) {
    size_t at = bytes.find("\r\n\r\n");
    return at == std::string_view::npos ? 0 : at + 4;
}

RequestHead parseHead(std::string_view block) {
    RequestHead head;
    size_t eol = block.find("\r\n");
    std::string_view requestLine = block.substr(0, eol);
    head.method = requestLine.substr(0, requestLine.find(' '));
    bool haveLength = false, haveConnection = false;
    size_t at = eol == std::string_view::npos ? block.size() : eol + 2;
    while (at < block.size()) {
        size_t end = block.find("\r\n", at);
        if (end == std::string_view::npos)
            end = block.size();
        std::string_view line = block.substr(at, end - at);
        at = end + 2;
        if (!head.bearer && startsWithNoCase(line, "authorization: bearer ")) {
            std::string_view token = line.substr(22);
            // A bare CR or LF inside the line ends the token as well.
            token = token.substr(0, token.find_first_of("\r\n"));
            head.bearer = trim(token, " ");
        } else if (auto v = headerValue(line, "origin:")) {
            if (!head.origin)
                head.origin = trim(*v, " \t");
        } else if (auto h = headerValue(line, "host:")) {
            if (!head.host)
                head.host = trim(*h, " \t");
        }
        if (!haveConnection) {
            if (auto v = headerValue(line, "connection:")) {
                head.keepAlive = asksKeepAlive(*v);
                haveConnection = true;
            }
        }
        if (!haveLength) {
            if (auto v = headerValue(line, "content-length:")) {
                head.contentLength = parseLength(*v);
                haveLength = true;
            }
        }
    }
    return head;
}

bool hostIsOurs(std::string_view host, uint16_t port) {
    std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix))
        return false;
    std::string_view name = host.substr(0, host.size() - suffix.size());
    for (std::string_view ours : {"127.0.0.1", "localhost"})
        if (name.size() == ours.size() && startsWithNoCase(name, ours))
            return true;
    return false;
}

bool originIsLoopback(std::string_view origin) {
    std::string_view rest;
    if (startsWithNoCase(origin, "http://"))
        rest = origin.substr(7);
    else if (startsWithNoCase(origin, "https://"))
        rest = origin.substr(8);
    else
        return false;
    std::string_view host = rest;
    std::string_view port;
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    // An origin is scheme, host and port only; a path or anything else after them is not one.
    if (!port.empty()) {
        if (port.size() < 2 || port[0] != ':')
            return false;
        for (char c : port.substr(1))
            if (c < '0' || c > '9')
                return false;
    }
    static constexpr std::array<std::string_view, 3> kLoopback = {"127.0.0.1", "localhost", "[::1]"};
    for (std::string_view name : kLoopback)
        if (host.size() == name.size() && startsWithNoCase(host, name))
            return true;
    return false;
}

} // namespace tovra::mcp::http
