// A blocking loopback HTTP client for tests and benchmarks of the agent server: raw bytes in,
// the whole response (until the server closes) out, or one response of a kept connection.
#pragma once

#include "core/servers/frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra::mcp::peer {

// -1 when connect fails.
inline int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, std::string_view bytes) { return serve::sendAll(fd, bytes.data(), bytes.size()); }

// Everything until the peer closes; stops early after `wait` without a byte.
inline std::string readAll(int fd, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    std::string out;
    char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(wait.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

// One response on a connection that stays open: its head and the Content-Length bytes of its
// body; what arrived when the peer closes or `wait` passes without a byte.
inline std::string readResponse(int fd, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    std::string out;
    char buf[16384];
    for (;;) {
        size_t head = out.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t at = out.find("Content-Length: ");
            size_t length = at == std::string::npos || at > head ? 0 : std::stoul(out.substr(at + 16));
            if (out.size() >= head + 4 + length)
                return out;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(wait.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return out;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buf, size_t(n));
    }
}

// One request of raw bytes; the response as it came.
inline std::string request(uint16_t port, std::string_view request) {
    int fd = connectLoopback(port);
    if (fd < 0)
        return "<connect failed>";
    sendAll(fd, request);
    std::string out = readAll(fd);
    ::close(fd);
    return out;
}

// A POST of body to /mcp with the token (none when empty) and extra header lines (each
// ending in CR LF).
inline std::string post(uint16_t port, std::string_view token, std::string_view body, std::string_view extra = "") {
    std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Type: application/json\r\n";
    if (!token.empty())
        req += "Authorization: Bearer " + std::string(token) + "\r\n";
    req += extra;
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    req += body;
    return request(port, req);
}

// The body of a response (after the blank line).
inline std::string bodyOf(std::string_view response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string() : std::string(response.substr(at + 4));
}

} // namespace tovra::mcp::peer
