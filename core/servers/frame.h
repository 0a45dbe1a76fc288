// Frames on the runtime's socket: a 4-byte big-endian payload length N (1 to 16 MiB) and N
// payload bytes, nothing between frames. A length of 0 or above 16 MiB is not a frame, and
// the stream is not resynchronised after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::serve {

constexpr uint32_t kMaxFramePayload = uint32_t(16) << 20;

// Reads the frames of one socket. Reads ahead into a small buffer so that a frame usually
// costs one system call; owned by the connection's reader thread.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    // The next payload, or nullopt when there is none: end of stream, a read error, a bad
    // length, or no memory for the payload. Interrupted reads are retried.
    std::optional<std::string> next();
    // Whether bytes already read wait in the buffer (a poll on the socket would not see them).
    bool buffered() const { return end_ > begin_; }

private:
    bool fill(char *dst, size_t n);
    int fd_;
    static constexpr size_t kBuffer = 64 * 1024;
    char buf_[kBuffer];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// Writes one frame: the length and the payload in one call, partial writes continued,
// interrupted ones retried. Never raises SIGPIPE. False when the peer has gone or the socket
// failed, and for a payload that is no frame (empty or above 16 MiB), which is not sent.
// The caller serialises writers of one socket.
bool writeFrame(int fd, std::string_view payload);

// send() of the whole buffer with MSG_NOSIGNAL.
bool sendAll(int fd, const void *data, size_t size);

} // namespace tovra::serve
