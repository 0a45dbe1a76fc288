// A blocking socket client for tests and benchmarks of the server: hello, frames, and
// JSON-RPC requests in either codec.
#pragma once

#include "core/base/json.h"
#include "core/servers/frame.h"
#include "core/servers/msgpack.h"
#include "core/servers/rpc.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovra::serve::peer {

// "@name" is an abstract socket, anything else a file. -1 (errno set) when connect fails;
// a non-blocking connect to a full listen queue fails with EAGAIN instead of waiting.
inline int connectTo(const std::string &path, bool nonBlocking = false) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socklen_t len = sizeof addr;
    if (!path.empty() && path[0] == '@') {
        std::memcpy(addr.sun_path + 1, path.data() + 1, path.size() - 1);
        len = static_cast<socklen_t>(path.size() + 2);
    } else {
        std::memcpy(addr.sun_path, path.data(), path.size());
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

class Client {
public:
    Client() = default;
    explicit Client(const std::string &path) : fd_(connectTo(path)) {}
    Client(Client &&o) noexcept : fd_(o.fd_), codec_(o.codec_), reader_(std::move(o.reader_)) { o.fd_ = -1; }
    Client &operator=(Client &&o) noexcept {
        if (this != &o) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = o.fd_;
            codec_ = o.codec_;
            reader_ = std::move(o.reader_);
            o.fd_ = -1;
        }
        return *this;
    }
    ~Client() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool hello(std::string_view codec = "", std::string_view role = "") {
        std::string h = R"({"tovra_hello":1)";
        if (!codec.empty())
            h += ",\"codec\":\"" + std::string(codec) + "\"";
        if (!role.empty())
            h += ",\"role\":\"" + std::string(role) + "\"";
        h += "}";
        codec_ = codec == "msgpack" ? rpc::Codec::MsgPack : rpc::Codec::Json;
        return frame(h);
    }
    bool frame(std::string_view payload) { return writeFrame(fd_, payload); }
    bool raw(std::string_view bytes) { return sendAll(fd_, bytes.data(), bytes.size()); }

    // A JSON-RPC message given as JSON text, written in the connection's codec.
    bool message(std::string_view jsonText) {
        if (codec_ == rpc::Codec::Json)
            return frame(jsonText);
        Arena a;
        auto v = json::parse(a, jsonText);
        if (!v)
            return false;
        std::string bytes;
        msgpack::encodeValue(bytes, *v);
        return frame(bytes);
    }
    bool request(int64_t id, std::string_view method, std::string_view paramsJson = "{}") {
        std::string m = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":";
        json::appendQuoted(m, method);
        m += ",\"params\":" + std::string(paramsJson) + "}";
        return message(m);
    }

    // The next frame's payload; nullopt at end of stream or after timeoutMs without one.
    std::optional<std::string> next(int timeoutMs = 5000) {
        if (!reader_)
            reader_ = std::make_unique<FrameReader>(fd_);
        pollfd p{fd_, POLLIN, 0};
        if (!reader_->buffered() && ::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        return reader_->next();
    }
    // The next message as compact JSON text, whatever the codec.
    std::optional<std::string> nextJson(int timeoutMs = 5000) {
        auto p = next(timeoutMs);
        if (!p)
            return std::nullopt;
        Arena a;
        auto v = rpc::decodePayload(a, codec_, *p);
        if (!v)
            return "<undecodable>";
        return json::toString(*v);
    }
    // The result of the next response as compact JSON.
    std::optional<std::string> nextResult(int timeoutMs = 5000) {
        auto p = next(timeoutMs);
        if (!p)
            return std::nullopt;
        Arena a;
        auto v = rpc::decodePayload(a, codec_, *p);
        if (!v || !v->find("result"))
            return "<no result>";
        return json::toString(*v->find("result"));
    }
    // True when the server ends the stream within timeoutMs (no frame arrives first).
    bool endsWithin(int timeoutMs = 5000) {
        if (reader_ && reader_->buffered())
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char b;
        ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK);
        // A server that closes before reading what this peer sent resets the stream instead.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    rpc::Codec codec_ = rpc::Codec::Json;
    std::unique_ptr<FrameReader> reader_;
};

} // namespace tovra::serve::peer
