#include "core/plugins/stdio_framing.h"

#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {

// The frames of a stream that ends after `bytes`, and the log of reading them.
struct Read {
    std::vector<std::string> bodies;
    std::optional<Error> error;
    std::string log;
};

Read readAll(const std::string &bytes) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    std::thread writer([&] {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(p[1], bytes.data() + off, bytes.size() - off);
            if (n <= 0)
                break;
            off += size_t(n);
        }
        ::close(p[1]);
    });
    Read r;
    r.log = stderrOf([&] {
        stdio::FrameReader reader(p[0], -1, "demo");
        for (;;) {
            auto body = reader.readFrame();
            if (!body) {
                r.error = body.error();
                break;
            }
            r.bodies.push_back(*body);
        }
    });
    writer.join();
    ::close(p[0]);
    return r;
}

std::string frame(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A header block of exactly n bytes, empty line included, for a body of "ab".
std::string headerBlock(size_t n) {
    std::string start = "Content-Length: 2\r\nX: ";
    return start + std::string(n - start.size() - 4, 'y') + "\r\n\r\n";
}

} // namespace

TEST(StdioFraming, HeadersAndBodies) {
    struct Case {
        std::string stream;
        std::vector<std::string> bodies;
        Error end; // every stream ends: at a frame boundary that is a framing error too
        std::string_view logged;
    } cases[] = {
        {"content-LENGTH:12\r\n\r\nhello world!", {"hello world!"}, Error::HandshakeFraming, "0B read"},
        {" \tContent-Length \t: \t 2 \t\r\nnocolon\r\nX-Other: 1\r\n\r\nab", {"ab"}, Error::HandshakeFraming, ""},
        {"Content-Length: 5\r\nContent-Length: 2\r\n\r\nab", {"ab"}, Error::HandshakeFraming, ""},
        {"Content-Length: 2\r\nContent-Length: abc\r\n\r\nab", {}, Error::HandshakeFraming,
         "framing error (no Content-Length in header)"},
        {headerBlock(4095) + "ab", {"ab"}, Error::HandshakeFraming, ""},
        {headerBlock(4096) + "ab", {}, Error::HandshakeFraming,
         "framing error (header exceeded 4KB with no terminator): 4096B read, first 256B escaped"},
        {"Content-Length: 0\r\n\r\n", {""}, Error::HandshakeFraming, ""},
        {frame(R"({"method":"n"})") + frame(R"({"id":1})"), {R"({"method":"n"})", R"({"id":1})"},
         Error::HandshakeFraming, ""},
        {"Content-Length: 10\r\n\r\nabc", {}, Error::HandshakeReadFailed, ""},
        {"Content-Length: 67108865\r\n\r\n", {}, Error::HandshakeFraming, "framing error (body exceeds 64MB)"},
        {"Content-Length: 2\n\nab", {}, Error::HandshakeFraming, "header EOF before terminator"},
        {std::string("\tA\0\n", 4), {}, Error::HandshakeFraming,
         R"(stdio plugin demo framing error (header EOF before terminator): 4B read, first 4B escaped: "\tA\x00\n")"},
    };
    for (const Case &c : cases) {
        Read r = readAll(c.stream);
        EXPECT_EQ(r.bodies, c.bodies) << c.stream.substr(0, 60);
        EXPECT_EQ(r.error, c.end) << c.stream.substr(0, 60);
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    }
}

TEST(StdioFraming, EscapedBytesAreBounded) {
    Read r = readAll(std::string(1000, '\x01'));
    std::string prefix = "1000B read, first 256B escaped: \"";
    size_t at = r.log.find(prefix);
    ASSERT_NE(at, std::string::npos) << r.log;
    size_t start = at + prefix.size();
    size_t end = r.log.find('"', start);
    EXPECT_EQ(end - start, 508u);
}

TEST(StdioFraming, WrittenFramesReadBack) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    std::string big(100000, 'x');
    std::thread writer([&] {
        EXPECT_TRUE(stdio::writeFramed(p[1], "{}"));
        EXPECT_TRUE(stdio::writeFramed(p[1], big));
        ::close(p[1]);
    });
    stdio::FrameReader reader(p[0], -1, "demo");
    EXPECT_EQ(reader.readFrame().value_or("?"), "{}");
    EXPECT_EQ(reader.readFrame().value_or("?"), big);
    writer.join();
    ::close(p[0]);
    EXPECT_EQ(stdio::writeFramed(-1, "{}").error(), Error::BrokenPipe);
}

TEST(StdioFraming, AStopEndsAReadThatWaits) {
    int data[2], stop[2];
    ASSERT_EQ(::pipe2(data, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!::write(stop[1], "x", 1);
    });
    stdio::FrameReader reader(data[0], stop[0], "demo");
    std::string log = stderrOf([&] { EXPECT_EQ(reader.readFrame().error(), Error::Closed); });
    EXPECT_EQ(log, "");
    stopper.join();
    stdio::FrameReader late(data[0], -1, "demo");
    late.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(late.readFrame().error(), Error::SpawnTimeout);
    for (int fd : {data[0], data[1], stop[0], stop[1]})
        ::close(fd);
}
