// The head of one HTTP/1.1 request to the agent server, read from untrusted bytes. Only the
// few things the server acts on are taken out: the method, the bearer token, the Origin and
// the body length. Header names are matched on whole lines, ignoring ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::mcp::http {

// A request, head and body, never holds more than this.
inline constexpr size_t kMaxRequest = 65536;

// The length of the header block including its closing CR LF CR LF; 0 while bytes holds none.
size_t headerBlockLength(std::string_view bytes);

struct RequestHead {
    std::string_view method; // up to the first space of the request line
    // The token of the first line that begins "authorization: bearer " (exactly those
    // spaces), spaces trimmed at both ends; absent when no line does.
    std::optional<std::string_view> bearer;
    // The value of the first Origin header, white space trimmed; absent without one.
    std::optional<std::string_view> origin;
    // The value of the first Host header, white space trimmed; absent without one.
    std::optional<std::string_view> host;
    // The decimal digits of the first Content-Length header; 0 without one, without digits,
    // or when the number overflows.
    size_t contentLength = 0;
    // Whether the peer asked to keep the connection for further requests: a Connection
    // header that lists "keep-alive" and not "close" (tokens ignoring ASCII case).
    bool keepAlive = false;
};

// The views point into block, which is the header block (headerBlockLength bytes).
RequestHead parseHead(std::string_view block);

// Whether a Host header names this server: 127.0.0.1 or localhost (any case) followed by
// ":" and exactly the port. A page whose name was rebound to 127.0.0.1 sends its own name.
bool hostIsOurs(std::string_view host, uint16_t port);

// Whether a browser origin names this machine's loopback: http or https scheme, host
// 127.0.0.1, localhost or [::1], any port. Anything else (including "null") does not.
bool originIsLoopback(std::string_view origin);

} // namespace tovra::mcp::http
