// One HTTP exchange as scripts make it: any of the usual methods, extra headers, an
// optional body, redirects followed only for requests without a body. Only http and https,
// also as redirect targets. Every request has a client of its own; nothing is kept between
// requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers; // names and values that could break the head are left out
    std::optional<std::string> body;
    int maxRedirects = 3; // for a request without a body; one with a body follows none
    long connectTimeoutMs = 30000;
    long silentSeconds = 60; // a transfer that receives nothing for this long ends
    // The exchange is abandoned at the deadline (Deadline), and when the body, or the bodies
    // counted together in *sharedBodyBytes when set, pass maxBodyBytes (TooLarge).
    std::optional<std::chrono::steady_clock::time_point> deadline;
    size_t maxBodyBytes = size_t(64) << 20;
    std::atomic<size_t> *sharedBodyBytes = nullptr;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers; // of the final response, names as sent, in order
    std::string body;   // content encoding undone
};

// The step an exchange failed at: opening (scheme, name, connection, TLS), sending the
// request, receiving the head (also past the redirect limit or to a refused scheme), or
// reading the body; or why it was abandoned: its deadline, a body past the cap.
enum class HttpStep { Open, Send, ReceiveHead, ReadBody, Deadline, TooLarge };

std::expected<HttpResponse, HttpStep> httpRequest(const HttpRequest &request);

// Whether a header may be sent as given: a non-empty token name, a value without CR or LF.
bool headerAllowed(std::string_view name, std::string_view value);

} // namespace tovra::net

namespace tovra::net {

// An absolute URI: a scheme (a letter, then letters, digits, "+", "-", "."), a colon and a
// remainder that parses as one; any scheme, so that the request can refuse it itself.
bool isAbsoluteUri(std::string_view url);

} // namespace tovra::net
