// The wire of stdio plugins: JSON-RPC 2.0 messages in frames of a Content-Length header block
// and a JSON body, on the child's standard input and output.
//
// A FrameReader belongs to one reading thread at a time. Reads wait in poll on the pipe and on
// a stop descriptor, so a stop ends them even when another process still holds the pipe open.
#pragma once

#include "core/base/error.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tovra::plugins::stdio {

inline constexpr size_t kHeaderBlockBytes = 4096; // a header block must end before this
inline constexpr size_t kMaxBodyBytes = size_t(64) << 20;

// "Content-Length: <n>\r\n\r\n" and the body in one write where the size allows. On a
// non-blocking fd a full pipe is waited on until the deadline. Errors: BrokenPipe when the
// child's input is closed (fd < 0, or the reader went away), DispatchTimeout, IoError.
Status writeFramed(int fd, std::string_view body,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

class FrameReader {
public:
    // fd: the child's standard output; stopFd: readable once the reader must stop (-1: none).
    FrameReader(int fd, int stopFd, std::string ns) : fd_(fd), stopFd_(stopFd), ns_(std::move(ns)) {}

    // Reads until this point in time at most (none: no limit); a read past it fails with
    // HandshakeReadFailed, as an ended stream does.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

    // The next frame's body. Errors: BrokenPipe (no output), HandshakeFraming (header block too
    // long, ended early or without a usable Content-Length, or a body over kMaxBodyBytes),
    // HandshakeReadFailed (the body ended early), SpawnTimeout (the deadline passed), Closed
    // (the stop descriptor), OutOfMemory. Framing errors are logged.
    Result<std::string> readFrame();

private:
    // One byte, none at the end of the stream (or a failed read, a stop, the deadline).
    std::optional<char> nextByte();
    bool fill();
    // Waits in poll, then one read; 0 at the end, -1 on a failure, a stop or the deadline.
    ssize_t readSome(char *into, size_t capacity);

    int fd_;
    int stopFd_;
    std::string ns_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    char buf_[4096];
    size_t pos_ = 0, len_ = 0;
    bool timedOut_ = false, stopped_ = false;
};

// The warning of a frame that cannot be read: "stdio plugin <ns> framing error (<reason>):
// <n>B read, first <k>B escaped: "<text>"".
void logFramingBytes(std::string_view ns, std::string_view reason, std::string_view bytes);

// The Content-Length of a header block (CR LF separated lines, the last usable line decides);
// none when it has none or its last one is not a number.
std::optional<size_t> contentLength(std::string_view header);

} // namespace tovra::plugins::stdio
