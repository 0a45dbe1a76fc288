#include "core/servers/http_request.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovra::mcp::http;

TEST(HttpRequestTest, HeaderBlockEndsAtTheFirstBlankLine) {
    EXPECT_EQ(headerBlockLength("POST / HTTP/1.1\r\nA: b\r\n\r\n{}"), 25u);
    EXPECT_EQ(headerBlockLength("POST / HTTP/1.1\r\nA: b\r\n"), 0u);
    EXPECT_EQ(headerBlockLength("POST / HTTP/1.1\n\n"), 0u); // bare line feeds do not end it
    EXPECT_EQ(headerBlockLength(""), 0u);
}

// What each header line gives: the bearer token only from a line that begins with the exact
// form, whatever the case; the first Content-Length and Origin lines, and no other line whose
// name merely ends like theirs.
TEST(HttpRequestTest, HeadFields) {
    struct Case {
        std::string head;
        std::optional<std::string> bearer;
        size_t length;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"POST /mcp HTTP/1.1\r\nAuthorization: Bearer abc\r\nContent-Length: 12\r\n\r\n", "abc", 12, {}},
        {"POST / HTTP/1.1\r\nAUTHORIZATION: BEARER   abc  \r\n\r\n", "abc", 0, {}},
        {"POST / HTTP/1.1\r\nAuthorization:Bearer abc\r\n\r\n", {}, 0, {}},
        {"POST / HTTP/1.1\r\nAuthorization: Basic abc\r\n\r\n", {}, 0, {}},
        {"POST / HTTP/1.1\r\nX-Note: authorization: bearer abc\r\n\r\n", {}, 0, {}},
        {"POST / HTTP/1.1\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\n\r\n", "a", 0, {}},
        {"POST / HTTP/1.1\r\nAuthorization: Bearer \r\n\r\n", "", 0, {}},
        {"POST / HTTP/1.1\r\nX-Content-Length: 3\r\nContent-Length: 40\r\n\r\n", {}, 40, {}},
        {"POST / HTTP/1.1\r\ncontent-length:7\r\nContent-Length: 9\r\n\r\n", {}, 7, {}},
        {"POST / HTTP/1.1\r\nContent-Length: x5\r\n\r\n", {}, 0, {}},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", {}, 0, {}},
        {"POST / HTTP/1.1\r\nOrigin:  http://localhost:7330 \r\nOrigin: https://other\r\n\r\n", {}, 0,
         "http://localhost:7330"},
        {"POST / HTTP/1.1\r\nX-Origin: https://other\r\n\r\n", {}, 0, {}},
    };
    for (const Case &c : cases) {
        RequestHead h = parseHead(c.head);
        EXPECT_EQ(h.method, "POST") << c.head;
        EXPECT_EQ(h.bearer ? std::optional<std::string>(std::string(*h.bearer)) : std::nullopt, c.bearer) << c.head;
        EXPECT_EQ(h.contentLength, c.length) << c.head;
        EXPECT_EQ(h.origin ? std::optional<std::string>(std::string(*h.origin)) : std::nullopt, c.origin) << c.head;
    }
    EXPECT_EQ(parseHead("GET\r\n\r\n").method, "GET");
    EXPECT_EQ(parseHead("\r\n\r\n").method, "");
}

// Keep-alive only when the first Connection header lists it and not close.
TEST(HttpRequestTest, ConnectionKeepAlive) {
    struct Case {
        std::string lines;
        bool keep;
    } cases[] = {
        {"", false},
        {"Connection: keep-alive\r\n", true},
        {"connection:KEEP-ALIVE\r\n", true},
        {"Connection: Upgrade,  keep-alive \r\n", true},
        {"Connection: close\r\n", false},
        {"Connection: keep-alive, close\r\n", false},
        {"Connection: keep-alives\r\n", false},
        {"Connection: keep\r\n", false},
        {"Connection: \r\n", false},
        {"Connection: close\r\nConnection: keep-alive\r\n", false},
        {"Proxy-Connection: keep-alive\r\n", false},
        {"X-Connection: keep-alive\r\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseHead("POST / HTTP/1.1\r\n" + c.lines + "\r\n").keepAlive, c.keep) << c.lines;
}

TEST(HttpRequestTest, OnlyLoopbackOriginsPass) {
    for (const char *o : {"http://127.0.0.1", "http://127.0.0.1:7330", "http://localhost", "HTTP://LOCALHOST:3000",
                          "https://localhost:8443", "http://[::1]", "http://[::1]:7330"})
        EXPECT_TRUE(originIsLoopback(o)) << o;
    for (const char *o : {"null", "", "https://evil.example", "http://localhost.evil.example", "http://127.0.0.1.evil.example",
                          "http://127.0.0.2", "http://evil.example#127.0.0.1", "http://localhost:80/path",
                          "http://localhost:", "http://localhost:x", "http://[::1", "http://[::2]", "file://localhost",
                          "localhost", "http://user@localhost"})
        EXPECT_FALSE(originIsLoopback(o)) << o;
}
