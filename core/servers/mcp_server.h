// The agent server: HTTP/1.1 on the IPv4 loopback, one JSON-RPC request per connection,
// authorised by the bearer token that mcp.json in the data directory hands to agents.
//
// The accept thread and one thread per connection are the server's own. A connection serves
// one request and is closed, also when the request is not complete within the time bound,
// unless the request asks to keep it ("Connection: keep-alive", as agents' HTTP clients send):
// then it serves the next request on the same thread and buffer, each within the time bound.
// Browsers are kept out three times over: a request whose Host is not this server's address
// and port, or whose Origin is not the loopback, is refused before anything else (a page that
// rebinds a name to 127.0.0.1 reaches the port but sends its own name and Origin), and a
// request must carry the token. The connections held, and those still sending a request (a
// kept connection waiting for its next one among them), are bounded.
#pragma once

#include "core/base/error.h"
#include "core/servers/mcp_registry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <string>

namespace tovra::mcp {

struct McpOptions {
    uint16_t port = 7330; // 0: a free port (tests)
    std::string dataDir;  // mcp.json goes here; empty: no file
    // A request (head and body) not complete within this is closed without an answer; a
    // response the peer does not take within it is dropped.
    std::chrono::milliseconds requestTimeout{10000};
    // Connections held at once, each until its socket is closed; one more is answered 503 and
    // closed as soon as it is accepted.
    size_t maxConnections = 64;
    // Connections whose request was found unfinished when read; one more beyond them closes
    // the oldest, so idle openers never lock a real agent out.
    size_t maxIncomplete = 16;
};

class McpServer {
public:
    // Mints a new token (never one of an earlier mcp.json), binds 127.0.0.1:port, writes
    // mcp.json (only once bound), then starts accepting. When the port cannot be had, an
    // earlier mcp.json is removed: its token would reach whoever holds the port. Writes
    // "[tovra-mcp] bind <port> failed" or "[tovra-mcp] <url>" to standard error. Errors: BindFailed, ThreadSpawnFailed, Internal (no token),
    // OutOfMemory. A file that cannot be written is no error: the server runs on.
    static Result<std::unique_ptr<McpServer>> start(RuntimeRegistry &registry, McpOptions opts);
    // Removes the mcp.json it wrote, stops accepting, shuts every connection down and waits
    // for the server's threads. The process's server stops when its main runtime closes.
    ~McpServer();
    McpServer(const McpServer &) = delete;
    McpServer &operator=(const McpServer &) = delete;

    uint16_t port() const { return port_; }
    const std::string &token() const { return token_; }
    std::string url() const;
    // Connections being read or answered; for tests.
    size_t connectionCount();

private:
    McpServer(RuntimeRegistry &registry, McpOptions opts) : registry_(registry), opts_(std::move(opts)) {}
    void acceptLoop();
    void serveConnection(int fd);
    // What became of one request of a connection.
    enum class Served { Unanswered, Refused, AnsweredClose, AnsweredKeep };
    struct Pending; // the connection's buffer and the bytes of the next request already read
    // Reads and answers the next request of a connection.
    Served serveRequest(int fd, Pending &in);
    bool authorised(std::string_view presented) const;
    void leaveThread();

    RuntimeRegistry &registry_;
    McpOptions opts_;
    std::string token_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    std::string filePath_; // the mcp.json this server wrote, "" when none

    struct Conn {
        uint64_t number = 0;  // in the order of their accept
        bool waiting = false; // its thread waits for more of a request
        bool looked = false;  // its thread has read its first request or waited for it
        bool dropped = false; // shut down to make room
    };
    // A connection's whole request has arrived.
    void markComplete(int fd);
    // A connection's thread found its request unfinished: past maxIncomplete such ones the
    // oldest is shut down.
    void waitingFor(int fd);
    // Under mu_ (held by lock): whether one more connection may be held; waits a little for
    // those made room with to close.
    bool admitLocked(std::unique_lock<std::mutex> &lock);

    std::mutex mu_; // guards the five below
    std::condition_variable idle_;
    std::condition_variable left_; // a connection's socket was closed
    int threads_ = 0; // the accept thread and the connection threads still running
    bool stopping_ = false;
    std::map<int, Conn> conns_; // by descriptor
    uint64_t accepted_ = 0;
};

} // namespace tovra::mcp
