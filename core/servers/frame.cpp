#include "core/servers/frame.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <sys/uio.h>

namespace tovra::serve {

bool FrameReader::fill(char *dst, size_t n) {
    size_t have = end_ - begin_;
    if (have > 0) {
        size_t take = have < n ? have : n;
        std::memcpy(dst, buf_ + begin_, take);
        begin_ += take;
        dst += take;
        n -= take;
    }
    while (n > 0) {
        // Large remainders go straight into the payload; small ones read ahead.
        bool direct = n >= kBuffer;
        ssize_t got = direct ? ::recv(fd_, dst, n, 0) : ::recv(fd_, buf_, kBuffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        auto g = static_cast<size_t>(got);
        if (direct) {
            dst += g;
            n -= g;
            continue;
        }
        size_t take = g < n ? g : n;
        std::memcpy(dst, buf_, take);
        begin_ = take;
        end_ = g;
        dst += take;
        n -= take;
    }
    return true;
}

std::optional<std::string> FrameReader::next() {
    unsigned char head[4];
    if (!fill(reinterpret_cast<char *>(head), 4))
        return std::nullopt;
    uint32_t n = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    if (n == 0 || n > kMaxFramePayload)
        return std::nullopt;
    std::string payload;
    try {
        payload.resize(n);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    if (!fill(payload.data(), n))
        return std::nullopt;
    return payload;
}

bool sendAll(int fd, const void *data, size_t size) {
    auto p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t put = ::send(fd, p, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool writeFrame(int fd, std::string_view payload) {
    if (payload.empty() || payload.size() > kMaxFramePayload)
        return false; // the peer could not read it and would drop the connection
    auto n = static_cast<uint32_t>(payload.size());
    unsigned char head[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    iovec iov[2] = {{head, 4}, {const_cast<char *>(payload.data()), payload.size()}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    size_t left = 4 + payload.size();
    while (left > 0) {
        ssize_t put = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        auto p = static_cast<size_t>(put);
        left -= p;
        while (p > 0 && msg.msg_iovlen > 0) {
            if (p >= msg.msg_iov[0].iov_len) {
                p -= msg.msg_iov[0].iov_len;
                ++msg.msg_iov;
                --msg.msg_iovlen;
            } else {
                msg.msg_iov[0].iov_base = static_cast<char *>(msg.msg_iov[0].iov_base) + p;
                msg.msg_iov[0].iov_len -= p;
                p = 0;
            }
        }
    }
    return true;
}

} // namespace tovra::serve
