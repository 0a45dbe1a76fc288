#include "core/servers/frame.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tovra::serve;

namespace {

struct Pair {
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    void closeWriter() {
        ::close(fd[0]);
        fd[0] = -1;
    }
    int fd[2];
};

std::string head(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

} // namespace

TEST(Frames, BackToBackAndByteByByte) {
    Pair p;
    std::string stream = head(3) + "abc" + head(1) + "d" + head(70000) + std::string(70000, 'e');
    std::thread writer([&] {
        // One byte per send: the reader must assemble frames across any split.
        for (char c : stream.substr(0, 20))
            ASSERT_TRUE(sendAll(p.fd[0], &c, 1));
        ASSERT_TRUE(sendAll(p.fd[0], stream.data() + 20, stream.size() - 20));
        ASSERT_TRUE(writeFrame(p.fd[0], "last"));
        p.closeWriter();
    });
    FrameReader r(p.fd[1]);
    EXPECT_EQ(r.next(), "abc");
    EXPECT_EQ(r.next(), "d");
    EXPECT_EQ(r.next(), std::string(70000, 'e'));
    EXPECT_EQ(r.next(), "last");
    EXPECT_EQ(r.next(), std::nullopt); // end of stream
    writer.join();
}

TEST(Frames, LengthBounds) {
    {
        Pair p;
        std::string big(kMaxFramePayload, 'x');
        std::thread writer([&] { EXPECT_TRUE(writeFrame(p.fd[0], big)); });
        FrameReader r(p.fd[1]);
        auto f = r.next();
        writer.join();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->size(), kMaxFramePayload);
    }
    for (uint32_t bad : {0u, kMaxFramePayload + 1, 0xffffffffu}) {
        Pair p;
        ASSERT_TRUE(sendAll(p.fd[0], head(bad).data(), 4));
        ASSERT_TRUE(writeFrame(p.fd[0], "after"));
        FrameReader r(p.fd[1]);
        EXPECT_EQ(r.next(), std::nullopt) << bad;
    }
    // A payload cut short by the end of the stream is no frame.
    Pair p;
    std::string cut = head(10) + "abc";
    ASSERT_TRUE(sendAll(p.fd[0], cut.data(), cut.size()));
    p.closeWriter();
    FrameReader r(p.fd[1]);
    EXPECT_EQ(r.next(), std::nullopt);
}

TEST(Frames, WriterRefusesWhatNoReaderTakes) {
    Pair p;
    EXPECT_FALSE(writeFrame(p.fd[0], ""));
    EXPECT_FALSE(writeFrame(p.fd[0], std::string(kMaxFramePayload + 1, 'x')));
}

TEST(Frames, WriteToADepartedPeerFailsWithoutSignal) {
    // SIGPIPE would end the test process; MSG_NOSIGNAL turns it into a failed write.
    Pair p;
    ::close(p.fd[1]);
    p.fd[1] = -1;
    EXPECT_FALSE(writeFrame(p.fd[0], "hello"));
    char b = 0;
    EXPECT_FALSE(sendAll(p.fd[0], &b, 1));
}
