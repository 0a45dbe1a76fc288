#include "core/plugins/stdio_framing.h"

#include "core/base/log.h"

#include <cerrno>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace tovra::plugins::stdio {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool equalsFolded(std::string_view a, std::string_view lowered) {
    if (a.size() != lowered.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (c != lowered[i])
            return false;
    }
    return true;
}

Status writeAll(int fd, std::string_view bytes, std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A child that stops reading: wait for room until the deadline.
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                                  std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return fail(Error::DispatchTimeout);
                timeout = int(std::min<int64_t>(left.count() + 1, 60000));
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, timeout) < 0 && errno != EINTR)
                return fail(Error::IoError);
            continue;
        }
        if (n < 0)
            return fail(errno == EPIPE || errno == EBADF ? Error::BrokenPipe : Error::IoError);
        bytes.remove_prefix(size_t(n));
    }
    return {};
}

} // namespace

Status writeFramed(int fd, std::string_view body, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (fd < 0)
        return fail(Error::BrokenPipe);
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (body.size() <= 4096) {
        frame.append(body);
        return writeAll(fd, frame, deadline);
    }
    TRY_STATUS(writeAll(fd, frame, deadline));
    return writeAll(fd, body, deadline);
}

std::optional<size_t> contentLength(std::string_view header) {
    std::optional<size_t> length;
    while (!header.empty()) {
        size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equalsFolded(trimBlanks(line.substr(0, colon)), "content-length"))
            continue;
        std::string_view value = trimBlanks(line.substr(colon + 1));
        size_t n = 0;
        bool ok = !value.empty();
        for (char c : value) {
            if (c < '0' || c > '9' || n > (SIZE_MAX - 9) / 10) {
                ok = false;
                break;
            }
            n = n * 10 + size_t(c - '0');
        }
        length = ok ? std::optional(n) : std::nullopt;
    }
    return length;
}

bool FrameReader::fill() {
    ssize_t n = readSome(buf_, sizeof buf_);
    if (n <= 0)
        return false;
    pos_ = 0;
    len_ = size_t(n);
    return true;
}

ssize_t FrameReader::readSome(char *into, size_t capacity) {
    for (;;) {
        int timeout = -1;
        if (deadline_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return -1;
            }
            timeout = int(std::min<int64_t>(left.count() + 1, 60000));
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int r = ::poll(fds, stopFd_ >= 0 ? 2 : 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (stopFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            stopped_ = true;
            return -1;
        }
        if (r == 0)
            continue; // the deadline is tested again
        ssize_t n = ::read(fd_, into, capacity);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n;
    }
}

std::optional<char> FrameReader::nextByte() {
    if (pos_ == len_ && !fill())
        return std::nullopt;
    return buf_[pos_++];
}

Result<std::string> FrameReader::readFrame() {
    if (fd_ < 0)
        return fail(Error::BrokenPipe);
    try {
        std::string header;
        for (;;) {
            auto c = nextByte();
            if (!c) {
                if (timedOut_ || stopped_)
                    return fail(timedOut_ ? Error::SpawnTimeout : Error::Closed);
                logFramingBytes(ns_, "header EOF before terminator", header);
                return fail(Error::HandshakeFraming);
            }
            header.push_back(*c);
            if (header.size() >= kHeaderBlockBytes) {
                logFramingBytes(ns_, "header exceeded 4KB with no terminator", header);
                return fail(Error::HandshakeFraming);
            }
            if (header.size() >= 4 && header.ends_with("\r\n\r\n"))
                break;
        }
        auto length = contentLength(header);
        if (!length || *length > kMaxBodyBytes) {
            logFramingBytes(ns_, length ? "body exceeds 64MB" : "no Content-Length in header", header);
            return fail(Error::HandshakeFraming);
        }
        std::string body(*length, '\0');
        // What the buffer holds first, then straight from the pipe into the body.
        size_t have = std::min(len_ - pos_, body.size());
        std::copy(buf_ + pos_, buf_ + pos_ + have, body.data());
        pos_ += have;
        bool complete = true;
        while (have < body.size()) {
            ssize_t got = readSome(body.data() + have, body.size() - have);
            if (got <= 0) {
                complete = false;
                break;
            }
            have += size_t(got);
        }
        if (!complete)
            return fail(timedOut_ ? Error::SpawnTimeout : stopped_ ? Error::Closed : Error::HandshakeReadFailed);
        return body;
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

void logFramingBytes(std::string_view ns, std::string_view reason, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t k = std::min<size_t>(bytes.size(), 256);
    std::string escaped;
    for (size_t i = 0; i < k && escaped.size() <= 507; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t')
            escaped += "\\t";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c >= 32 && c <= 126)
            escaped.push_back(char(c));
        else
            escaped += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
    log::warning("runtime", "stdio plugin " + std::string(ns) + " framing error (" + std::string(reason) +
                                "): " + std::to_string(bytes.size()) + "B read, first " + std::to_string(k) +
                                "B escaped: \"" + escaped + "\"");
}

} // namespace tovra::plugins::stdio
