// The unix-socket server of one runtime: it listens, accepts connections (each read by a
// thread of its own), routes their JSON-RPC requests into the core and relays the core's calls
// to its host over the host connection.
//
// Only the server's own user may connect: the socket file is created with mode 0600 and every
// peer whose uid differs from ours is refused. Locks, each held alone unless said: the registry
// mutex; per server the host, watcher, waiter (taken before a waiter's own lock), connection and
// thread-count mutexes; per connection the outgoing-queue mutex and the window mutex.
//
// Each connection has a reader thread and a writer thread. Its socket is written by these
// alone: replies of the reader's own requests at once when nothing is queued before them,
// everything else (events, host calls, replies of host requests) through the connection's
// bounded queue, so a peer that stops reading never holds another thread.
//
// Lifetime: the owner (the core handle) holds the server from start until it has been destroyed
// and nothing can call it any more. destroy() stops accepting, shuts every connection down and
// waits for every thread the server started; the record itself stays valid (host calls then
// answer null at once) until the owner drops it.
#pragma once

#include "core/base/error.h"
#include "core/servers/rpc.h"
#include "core/servers/serve_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovra::serve {

struct Conn;
struct Waiter;

struct ServeOptions {
    // How long a call to the host waits for its answer before it gives up with null. The host
    // may be waiting for its user (an install confirmation), so the bound is generous.
    std::chrono::milliseconds hostCallTimeout{120000};
    // How long a departing host connection waits for its requests still running.
    std::chrono::milliseconds disconnectWait{2000};
    // How long the teardown waits for connections to leave before it says so in the log (it
    // then waits on: freeing what their threads still use is no option).
    std::chrono::milliseconds teardownWait{6000};
    // Bytes of outgoing frames that may wait for a connection's peer to read; past it the
    // connection ends. One frame is always taken, whatever its size.
    size_t outgoingLimit = size_t(16) << 20;
    // A connection that has not sent its hello by then is closed.
    std::chrono::milliseconds helloTimeout{5000};
    // Connections held at once. One more takes the place of the longest idle connection, one
    // that holds nothing a client would lose (a window, a subscription, the watcher's role)
    // first; the host's own connection and those being answered keep theirs. When every one
    // is of those, the new one is closed at once.
    size_t maxConnections = 512;
    // Connections still waiting for their hello; a new one beyond them closes the oldest.
    size_t maxPendingHellos = 64;
};

// Lets a repeated log line through at most once a second, counting the ones held back.
class RateLimitedLog {
public:
    bool allow();
    // " (N such lines held back)" for the lines held back since the last one, or "".
    std::string suffix();

private:
    std::chrono::steady_clock::time_point last_{};
    uint64_t suppressed_ = 0;
};

class ServeInstance {
public:
    // Binds and listens on path: "@name" is an abstract socket (at most 104 bytes), anything
    // else a file (at most 103 bytes; a stale socket there is replaced, any other file is
    // left alone and fails the start). A path that a live server answers on fails the start
    // with the logged error "another runtime serves <path>". "tcp:" paths are refused.
    // Errors: OutOfMemory, or another name for any set-up failure.
    static Result<std::shared_ptr<ServeInstance>> start(std::unique_ptr<ServeCore> core, std::string_view path,
                                                        ServeOptions opts = {});
    ~ServeInstance();
    ServeInstance(const ServeInstance &) = delete;
    ServeInstance &operator=(const ServeInstance &) = delete;

    int listenFd() const { return listenFd_.load(); }

    // The accept loop, on the caller's thread, until stopped. watcherGone (may be null) is
    // called when the watcher connection ends, after the server was told to stop.
    void run(void (*watcherGone)());
    // Sets the stop flag and wakes the accept loop.
    void requestStop();
    // Stops, shuts every connection down, waits for every thread the server started, closes
    // the sockets. Idempotent; after it the server accepts nothing and calls nothing.
    void destroy();

    // A call to the host over the host connection: a malloc'd NUL-terminated reply text, or
    // null (no host connection, an error response, the host went, or no answer in time).
    char *hostInvoke(const char *verb, const char *paramsJson);
    // The same in the form of the core's host-invoke hook, with the server as context.
    static char *hostInvokeHook(void *ctx, const char *verb, const char *paramsJson);
    // Whether a host connection is there to answer host calls right now.
    bool hasHostConnection();

    // Live connections (registered and not yet gone); for tests and the teardown.
    size_t connectionCount();

private:
    ServeInstance(std::unique_ptr<ServeCore> core, ServeOptions opts);
    friend struct ConnThread;
    friend struct Conn;

    // Threads the server started (and the accept loop) count themselves here; the teardown
    // waits for the count to reach zero. Each thread's last act is leaveThread().
    void addThread();
    void leaveThread();
    void wake();
    void acceptLoop(void (*watcherGone)());

    // Registers an accepted socket under a new number (0: refused and closed).
    uint64_t admit(int fd);
    // Under connMu_, every place taken: shuts down the longest idle connection other than
    // hostConn and those being answered, one holding no window, subscription or role first;
    // the log line that says so (its number, role, what it held), or "" when none may go.
    std::string makeRoomLocked(const Conn *hostConn);
    // Shuts down connections past their hello time; the milliseconds until the next is due, or -1.
    int closeLateHellos();
    void connectionMain(int fd, uint64_t number);
    void handleFrames(const std::shared_ptr<Conn> &conn);
    void disconnect(const std::shared_ptr<Conn> &conn, uint64_t number);
    void handleRequest(Conn &conn, const rpc::ReplyId &rpcId, const std::string &envelope);
    void runHostRequest(const std::shared_ptr<Conn> &conn, const rpc::ReplyId &rpcId, std::string envelope);
    void completeWaiter(int64_t id, std::string reply);
    // A frame whose strings are not UTF-8: a request is answered with an error, a host's
    // response fails its call.
    void refuseInvalidUtf8(Conn &conn, Arena &arena, std::string_view payload);
    // A frame nested deeper than the readers go still gets its one answer.
    void refuseTooDeep(Conn &conn, Arena &arena, std::string_view payload);
    void clearHostConnIfMatches(const Conn &conn);
    void pushToWatcher(std::string_view event);

    std::unique_ptr<ServeCore> core_;
    ServeOptions opts_;

    std::mutex hostMu_;
    std::shared_ptr<Conn> hostConn_;

    std::mutex waiterMu_;
    std::unordered_map<uint64_t, Waiter *> waiters_;
    std::atomic<uint64_t> nextCall_{0};

    std::mutex watcherMu_;
    std::shared_ptr<Conn> watcherConn_;
    std::atomic<void (*)()> watcherGone_{nullptr};

    std::mutex connMu_;
    struct ConnEntry {
        int fd;
        std::chrono::steady_clock::time_point helloBy;
        std::chrono::steady_clock::time_point admitted;
        bool hello = false;
        bool dropped = false; // shut down by the server, its thread still leaving
        std::weak_ptr<Conn> conn; // once its thread made the record
    };
    std::map<uint64_t, ConnEntry> conns_;
    std::condition_variable connLeft_; // an entry left conns_, or the server is closing
    RateLimitedLog acceptLog_, dropLog_, roomLog_; // the accept loop's alone
    uint64_t lastConn_ = 0;
    bool closing_ = false;

    std::atomic<int> listenFd_{-1};
    int wakeRead_ = -1;
    std::mutex wakeMu_; // the write end may be used from any thread until the teardown closes it
    int wakeWrite_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> destroyed_{false};
    std::string filePath_; // the socket file, empty for an abstract socket

    std::mutex threadsMu_;
    std::condition_variable threadsIdle_;
    int threads_ = 0;
    std::once_flag destroyOnce_;
};

// Removes the server of a listening socket from the process-wide registry, sets its stop
// flag and wakes its loop; nothing when no server owns that socket.
void requestStopByFd(int fd);
// requestStopByFd, then shuts the socket down for reading and writing (any socket).
void shutdownByFd(int fd);

// Exposed for tests: the sink that window events of a connection go through.
void eventSinkTrampoline(void *ctx, const char *eventJson);

} // namespace tovra::serve
