#include "core/servers/server.h"

#include "core/base/envelope.h"
#include "core/base/in_flight.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/thread.h"
#include "core/servers/frame.h"
#include "core/servers/msgpack.h"
#include "core/servers/rpc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tovra::serve {

namespace {

constexpr size_t kConnectionStack = size_t(16) << 20;
constexpr size_t kHostRequestStack = size_t(8) << 20;
constexpr size_t kWriterStack = size_t(1) << 20;
constexpr size_t kGuard = 4096;
// How long a new connection waits, when every place is taken, for connections already shut down
// to leave.
constexpr auto kWaitForDropped = std::chrono::seconds(2);
// How long the teardown lets requests being answered send their replies.
constexpr auto kRepliesAtTeardown = std::chrono::seconds(1);

// Bridge actions that go straight to the connection's window.
constexpr std::array<std::string_view, 27> kBridgeActions = {
    "data.list",        "data.get",          "data.create",     "data.update",
    "data.delete",      "data.upsert",       "data.search",     "data.subscribe",
    "data.unsubscribe", "settings.get",      "settings.set",    "tovra.getManifest",
    "tovra.getUi",      "tovra.open",        "app.toast",       "app.confirm",
    "app.notify",       "window.setMenubarTitle", "tray.upsert", "tray.remove",
    "setState",         "router.push",       "router.pop",      "router.set_active",
    "plugins.list",     "runtime.quit_app",  "runtime.launch_app",
};

// Verbs that act on one window: the connection's, else the one the client names.
constexpr std::array<std::string_view, 5> kWindowAwareVerbs = {
    "window.state_snapshot", "apple.dispatch_handler", "state.bootstrap_namespace", "scripts.invoke", "state.mutate",
};

template <size_t N> bool contains(const std::array<std::string_view, N> &set, std::string_view name) {
    for (std::string_view s : set)
        if (s == name)
            return true;
    return false;
}

constexpr std::string_view kNullDispatch = R"({"ok":false,"error":{"code":"INTERNAL","message":"dispatch returned null"}})";
constexpr std::string_view kWindowClosedEvent = R"({"type":"event","event":"window.closed"})";
constexpr std::string_view kPluginsChangedEvent = R"({"type":"event","event":"plugins.changed"})";

json::ParseOptions lenient() {
    json::ParseOptions o;
    o.requireUtf8 = false;
    o.maxBytes = size_t(256) << 20; // replies and envelopes may be larger than a frame
    return o;
}

// A reply succeeds when it is a JSON object whose member "ok" is true.
bool replySucceeded(std::string_view reply) {
    Arena a;
    auto v = json::parse(a, reply, lenient());
    return v && v->isObject() && v->trueAt("ok");
}

std::string errnoName(int e) {
    const char *name = strerrorname_np(e);
    if (name == nullptr)
        return std::to_string(e);
    std::string_view n(name);
    if (n.starts_with("E"))
        n.remove_prefix(1);
    return std::string(n);
}

// Whether a server accepts connections at the address. A full backlog still means one.
bool answersAt(const sockaddr_un &addr, socklen_t len) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len);
    bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}

// ---- process-wide tables ----

struct Registry {
    std::mutex mu;
    std::map<int, std::weak_ptr<ServeInstance>> servers;
};
Registry &registry() {
    static Registry *r = new Registry; // never destroyed: threads may outlive static teardown
    return *r;
}

// Window sinks carry a process-wide number as their context instead of a pointer, so an
// event that races a connection's end finds nothing rather than freed memory.
struct SinkTable {
    std::mutex mu;
    std::unordered_map<uint64_t, std::weak_ptr<Conn>> conns;
    uint64_t last = 0;
};
SinkTable &sinks() {
    static SinkTable *t = new SinkTable;
    return *t;
}

} // namespace

// ---- connection record ----

struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> reply;
    bool done = false;
};

struct Conn {
    Conn(ServeInstance *s, int f, uint64_t n, size_t limit) : server(s), fd(f), number(n), outLimit(limit) {}
    ServeInstance *server;
    int fd;
    uint64_t number; // in the server's connection table
    uint64_t sinkId = 0;
    // Set from the hello before the connection is visible to any other thread.
    bool host = false;
    bool renderer = false;
    rpc::Codec codec = rpc::Codec::Json;
    std::atomic<int> inFlight{0};
    std::atomic<rpc::Role> role{rpc::Role::Ordinary}; // from the hello
    // For making room when every place is taken: what the connection holds that a client would
    // lose with it (a window, a subscription), when its last request came or ended, and
    // whether one is being answered now.
    std::atomic<bool> holdsWindow{false};
    std::atomic<bool> subscribed{false};
    std::atomic<int64_t> activeAt{0}; // steady clock, nanoseconds
    std::atomic<int> busy{0};
    void touch() { activeAt.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

    // Outgoing frames. Only the connection writes its socket: its reader thread writes a reply
    // at once when nothing waits before it, its writer thread everything queued. Every other
    // thread (events, host calls, host requests) only enqueues, so a peer that stops reading
    // holds nobody but its own connection; past outLimit bytes waiting, the connection ends.
    struct Outgoing {
        std::string bytes; // a frame's payload, or an event's JSON text that the writer encodes
        bool event = false;
    };
    std::mutex outMu;
    std::condition_variable outCv;
    std::deque<Outgoing> out;
    size_t outBytes = 0;
    bool writing = false;   // a thread is writing a frame
    bool outClosed = false; // nothing more is sent: the connection ends or its peer went
    size_t outLimit;
    Thread writer;

    std::mutex windowMu;
    uint64_t window = 0;
    std::string windowApp;
    bool gone = false; // no window is attached after the disconnect began

    // Hands a payload to the connection; false when it will not be sent. `direct` is for the
    // connection's own reader thread, which writes when the queue is empty and idle.
    bool send(std::string payload, bool event = false, bool direct = false) {
        // No frame can carry it, and a bad length would end the peer's connection.
        if (!event && (payload.empty() || payload.size() > kMaxFramePayload))
            return false;
        std::unique_lock lock(outMu);
        if (outClosed)
            return false;
        if (direct && out.empty() && !writing) {
            writing = true;
            lock.unlock();
            bool ok = writeFrame(fd, payload);
            lock.lock();
            writing = false;
            if (!ok)
                endOutgoingLocked();
            if (!out.empty() || outClosed)
                outCv.notify_one(); // frames were queued meanwhile; else the writer sleeps on
            return ok;
        }
        // One frame is always taken, however large: it is what a frame may hold.
        if (!out.empty() && outBytes + payload.size() > outLimit) {
            size_t waiting = outBytes;
            outClosed = true;
            out.clear();
            outBytes = 0;
            ::shutdown(fd, SHUT_RDWR); // its reader sees the end and disconnects
            outCv.notify_all();
            lock.unlock();
            log::warning("runtime", "serve: connection " + std::to_string(number) + " closed: its peer does not read (" +
                                        std::to_string(waiting) + " bytes waiting)");
            return false;
        }
        outBytes += payload.size();
        out.push_back({std::move(payload), event});
        // Whoever holds the write turn looks at the queue again when done with it.
        if (!writing)
            outCv.notify_one(); // the writer thread is the only one that waits
        return true;
    }

    // The writer thread's loop: until the connection ends, writes what was queued, in order.
    void writeQueued() {
        std::unique_lock lock(outMu);
        for (;;) {
            outCv.wait(lock, [&] { return outClosed || (!out.empty() && !writing); });
            if (outClosed)
                return;
            Outgoing item = std::move(out.front());
            out.pop_front();
            outBytes -= item.bytes.size();
            writing = true;
            lock.unlock();
            bool ok = true;
            try {
                std::string payload = item.event ? eventPayload(item.bytes) : std::move(item.bytes);
                if (!payload.empty())
                    ok = writeFrame(fd, payload);
            } catch (const std::bad_alloc &) {
                // This frame is lost; the connection goes on.
            }
            lock.lock();
            writing = false;
            if (!ok)
                endOutgoingLocked();
        }
    }

    // A write failed: the peer went or the socket broke. Nothing more is sent, and the
    // connection ends rather than taking requests it can no longer answer. outMu is held.
    void endOutgoingLocked() {
        outClosed = true;
        out.clear();
        outBytes = 0;
        ::shutdown(fd, SHUT_RDWR);
    }

    // Nothing more is queued or written; the writer thread ends.
    void closeOutgoing() {
        {
            std::lock_guard lock(outMu);
            outClosed = true;
            out.clear();
            outBytes = 0;
        }
        outCv.notify_all();
        if (writer.joinable())
            writer.join();
    }

    // The reply envelope as the result of the response to request `id`. Exactly one response
    // goes out: a reply that no peer's reader would take (deeper than the codec's bound,
    // larger than a frame) is answered with an error instead.
    void reply(const rpc::ReplyId &id, std::string_view replyText) {
        Arena a;
        json::ParseOptions o = lenient();
        o.maxDepth = msgpack::kMaxDepth - 1; // the response wraps the result in one more level
        auto v = json::parse(a, replyText, o);
        std::string payload;
        if (v) {
            payload = rpc::encodeResponse(codec, id, *v);
            if (payload.size() > kMaxFramePayload) {
                log::warning("runtime", "serve: reply of " + std::to_string(payload.size()) + " bytes exceeds a frame");
                payload.clear();
            }
        } else if (v.error() == Error::TooDeep || v.error() == Error::ResourceTooLarge) {
            log::warning("runtime", "serve: reply nests deeper than a peer reads or is far larger than a frame");
        } else {
            log::warning("runtime", "serve: reply is not JSON");
            std::string err = errorEnvelope(id.envelope, "INTERNAL", "reply is not JSON");
            payload = rpc::encodeResponse(codec, id, *json::parse(a, err));
        }
        if (payload.empty()) {
            std::string err = errorEnvelope(id.envelope, "INTERNAL", "ResourceTooLarge");
            payload = rpc::encodeResponse(codec, id, *json::parse(a, err));
        }
        a.release();
        // The frame is made: what is left of a large reply is this copy, held by the
        // connection's own bounds from here.
        in_flight::giveBack();
        send(std::move(payload), false, !host);
    }

    void pushEvent(std::string_view eventText) { send(std::string(eventText), true); }

    // An event as a notification frame in the connection's codec; empty when it cannot go out.
    std::string eventPayload(std::string_view eventText) const {
        Arena a;
        auto v = json::parse(a, eventText, lenient());
        if (!v)
            return {};
        std::string payload = rpc::encode(codec, rpc::Message::notification(rpc::eventMethod(*v), *v));
        if (payload.size() > kMaxFramePayload) {
            log::warning("runtime", "serve: event of " + std::to_string(payload.size()) + " bytes dropped");
            return {};
        }
        return payload;
    }
};

void eventSinkTrampoline(void *ctx, const char *eventJson) {
    if (ctx == nullptr || eventJson == nullptr)
        return;
    auto id = reinterpret_cast<uintptr_t>(ctx);
    std::shared_ptr<Conn> conn;
    {
        SinkTable &t = sinks();
        std::lock_guard lock(t.mu);
        auto it = t.conns.find(id);
        if (it != t.conns.end())
            conn = it->second.lock();
    }
    if (!conn)
        return;
    try {
        conn->pushEvent(eventJson);
    } catch (...) {
        // An event that cannot be queued for lack of memory is dropped; the core's thread goes on.
    }
}

// ---- lifecycle ----

ServeInstance::ServeInstance(std::unique_ptr<ServeCore> core, ServeOptions opts)
    : core_(std::move(core)), opts_(opts) {}

ServeInstance::~ServeInstance() { destroy(); }

Result<std::shared_ptr<ServeInstance>> ServeInstance::start(std::unique_ptr<ServeCore> core, std::string_view path,
                                                            ServeOptions opts) {
    std::shared_ptr<ServeInstance> s;
    try {
        s.reset(new ServeInstance(std::move(core), opts));
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        s->wakeRead_ = pipeFds[0];
        s->wakeWrite_ = pipeFds[1];
    }

    if (path.size() >= 4 && path.starts_with("tcp:"))
        return fail(Error::FeatureNotAvailable);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socklen_t addrLen = sizeof addr;
    bool abstract = path.starts_with("@");
    if (abstract) {
        if (path.size() > 104)
            return fail(Error::ResourceTooLarge);
        addr.sun_path[0] = '\0';
        std::memcpy(addr.sun_path + 1, path.data() + 1, path.size() - 1);
        addrLen = static_cast<socklen_t>(path.size() + 2);
    } else {
        if (path.size() > 103)
            return fail(Error::ResourceTooLarge);
        std::memcpy(addr.sun_path, path.data(), path.size());
        s->filePath_ = std::string(path);
        // A socket left by an earlier run is replaced; anything else at the path is not ours,
        // and neither is a socket that a live server still answers on.
        struct stat st;
        if (::lstat(s->filePath_.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                return fail(Error::AccessDenied);
            if (answersAt(addr, addrLen)) {
                log::error("runtime", "another runtime serves " + s->filePath_);
                return fail(Error::AccessDenied);
            }
            ::unlink(s->filePath_.c_str());
        }
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(Error::IoError);
    s->listenFd_ = fd;
    // The file that bind creates takes the socket's mode less the umask, so it is 0600 from
    // the moment it exists: a chmod after bind would leave it open to others until then.
    if (!abstract && ::fchmod(fd, 0600) != 0)
        return fail(Error::AccessDenied);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), addrLen) != 0) {
        if (errno == EADDRINUSE) // an abstract name in use, or a second start that won the race
            log::error("runtime", "another runtime serves " + std::string(path));
        return fail(Error::IoError);
    }
    // A burst of clients waits in the queue until the accept loop takes it, rather than
    // being refused at once (a non-blocking connect to a full queue fails).
    if (::listen(fd, SOMAXCONN) != 0) {
        if (!abstract)
            ::unlink(s->filePath_.c_str());
        return fail(Error::IoError);
    }

    try {
        Registry &r = registry();
        std::lock_guard lock(r.mu);
        r.servers[fd] = s;
    } catch (const std::bad_alloc &) {
        // Still served; only requestStopByFd cannot find it.
    }
    return s;
}

void ServeInstance::wake() {
    std::lock_guard lock(wakeMu_);
    if (wakeWrite_ < 0)
        return;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &b, 1);
}

void ServeInstance::requestStop() {
    stop_.store(true);
    wake();
}

void ServeInstance::addThread() {
    std::lock_guard lock(threadsMu_);
    ++threads_;
}

void ServeInstance::leaveThread() {
    std::lock_guard lock(threadsMu_);
    if (--threads_ == 0)
        threadsIdle_.notify_all();
}

size_t ServeInstance::connectionCount() {
    std::lock_guard lock(connMu_);
    return conns_.size();
}

void ServeInstance::run(void (*watcherGone)()) {
    {
        std::lock_guard lock(threadsMu_);
        if (destroyed_.load())
            return;
        ++threads_;
    }
    // Counted out however the loop ends: a teardown waiting for this thread must not hang.
    struct Leave {
        ServeInstance *s;
        ~Leave() { s->leaveThread(); }
    } leave{this};
    try {
        acceptLoop(watcherGone);
    } catch (const std::bad_alloc &) {
        // No memory even for a log line: the server stops accepting; its connections go on.
    }
}

bool RateLimitedLog::allow() {
    auto now = std::chrono::steady_clock::now();
    if (last_.time_since_epoch().count() != 0 && now - last_ < std::chrono::seconds(1)) {
        ++suppressed_;
        return false;
    }
    last_ = now;
    return true;
}

std::string RateLimitedLog::suffix() {
    std::string out = suppressed_ == 0 ? "" : " (" + std::to_string(suppressed_) + " such lines held back)";
    suppressed_ = 0;
    return out;
}

int ServeInstance::closeLateHellos() {
    auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    size_t closed = 0;
    {
        std::lock_guard lock(connMu_);
        for (auto &[number, e] : conns_) {
            if (e.hello || e.dropped)
                continue;
            if (e.helloBy <= now) {
                ::shutdown(e.fd, SHUT_RDWR); // its thread sees the end and leaves
                e.dropped = true;
                ++closed;
            } else if (!next || e.helloBy < *next) {
                next = e.helloBy;
            }
        }
    }
    if (closed > 0 && dropLog_.allow())
        log::warning("runtime", "serve: closed " + std::to_string(closed) + " connection(s) without a hello" +
                                    dropLog_.suffix());
    if (!next)
        return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(ms, 60000));
}

namespace {

std::string_view roleName(rpc::Role role) {
    switch (role) {
    case rpc::Role::Host:
        return "host";
    case rpc::Role::Watcher:
        return "watcher";
    case rpc::Role::Renderer:
        return "renderer";
    case rpc::Role::Ordinary:
        break;
    }
    return "ordinary";
}

} // namespace

std::string ServeInstance::makeRoomLocked(const Conn *hostConn) {
    auto now = std::chrono::steady_clock::now();
    ConnEntry *idlest = nullptr;
    uint64_t idlestNumber = 0;
    std::chrono::steady_clock::time_point idlestAt{};
    bool idlestHolds = true;
    std::shared_ptr<Conn> idlestConn;
    for (auto &[number, e] : conns_) {
        if (e.dropped)
            continue;
        auto at = e.admitted;
        bool holds = false;
        auto c = e.conn.lock();
        if (c) {
            // What a hello claims holds no place for ever: only the host's own connection and
            // one being answered keep theirs whatever their idleness.
            if (c.get() == hostConn || c->busy.load() > 0 || c->inFlight.load() > 0)
                continue;
            rpc::Role role = c->role.load();
            holds = role == rpc::Role::Host || role == rpc::Role::Watcher || c->holdsWindow.load() ||
                    c->subscribed.load();
            if (int64_t ns = c->activeAt.load(); ns != 0)
                at = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ns));
        }
        // Connections holding nothing go first; among those alike, the longest idle.
        if (idlest == nullptr || (!holds && idlestHolds) || (holds == idlestHolds && at < idlestAt)) {
            idlest = &e;
            idlestNumber = number;
            idlestAt = at;
            idlestHolds = holds;
            idlestConn = std::move(c);
        }
    }
    if (idlest == nullptr)
        return "";
    ::shutdown(idlest->fd, SHUT_RDWR); // its thread sees the end and leaves
    idlest->dropped = true;
    auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - idlestAt).count();
    std::string what = "holding nothing";
    if (idlestConn) {
        std::string held;
        if (idlestConn->holdsWindow.load())
            held = "a window";
        if (idlestConn->subscribed.load())
            held += held.empty() ? "a subscription" : " and a subscription";
        what = "role " + std::string(roleName(idlestConn->role)) + ", holding " + (held.empty() ? "nothing" : held);
    }
    return "serve: every one of " + std::to_string(conns_.size()) + " places is taken: connection " +
           std::to_string(idlestNumber) + " (" + what + "), idle for " + std::to_string(idleMs / 1000) + "." +
           std::to_string(idleMs % 1000 / 100) + " s, gives up its place to a new client";
}

uint64_t ServeInstance::admit(int fd) {
    std::string refused;
    std::string madeRoom;
    uint64_t number = 0;
    std::shared_ptr<Conn> hostConn;
    {
        std::lock_guard lock(hostMu_);
        hostConn = hostConn_;
    }
    try {
        std::unique_lock lock(connMu_);
        if (conns_.size() >= opts_.maxConnections) {
            // Connections the server has shut down are on their way out; a client arriving
            // behind a flood of them waits for their room instead of being refused for it.
            auto closingOnes = [this] {
                return std::any_of(conns_.begin(), conns_.end(), [](const auto &c) { return c.second.dropped; });
            };
            connLeft_.wait_for(lock, kWaitForDropped, [&] {
                return closing_ || stop_.load() || conns_.size() < opts_.maxConnections || !closingOnes();
            });
        }
        if (closing_) {
            ::close(fd);
            return 0;
        }
        if (conns_.size() >= opts_.maxConnections && !closing_ && !stop_.load()) {
            // Every place is taken: the longest idle connection gives up its place (one that
            // holds nothing a client would lose first), so that a new client is still answered.
            madeRoom = makeRoomLocked(hostConn.get());
            if (!madeRoom.empty()) {
                connLeft_.wait_for(lock, kWaitForDropped, [&] {
                    return closing_ || stop_.load() || conns_.size() < opts_.maxConnections;
                });
            }
        }
        if (closing_) {
            ::close(fd);
            return 0;
        }
        if (conns_.size() >= opts_.maxConnections) {
            ::close(fd);
            refused = "serve: refused a connection: " + std::to_string(conns_.size()) + " connections open";
        } else {
            // Connections that have not said hello yet are bounded apart: the oldest of them
            // makes room for a new one, so idle sockets never lock a real client out.
            size_t waiting = 0;
            ConnEntry *oldest = nullptr;
            for (auto &[n, e] : conns_)
                if (!e.hello && !e.dropped && waiting++ == 0)
                    oldest = &e;
            if (waiting >= opts_.maxPendingHellos && oldest != nullptr) {
                ::shutdown(oldest->fd, SHUT_RDWR);
                oldest->dropped = true;
                refused = "serve: closed the oldest of " + std::to_string(waiting) + " connections without a hello";
            }
            number = ++lastConn_;
            auto now = std::chrono::steady_clock::now();
            conns_[number] = ConnEntry{fd, now + opts_.helloTimeout, now};
        }
    } catch (const std::bad_alloc &) {
        ::close(fd);
        return 0;
    }
    if (!madeRoom.empty() && roomLog_.allow())
        log::warning("runtime", madeRoom + roomLog_.suffix());
    if (!refused.empty() && dropLog_.allow())
        log::warning("runtime", refused + dropLog_.suffix());
    return number;
}

void ServeInstance::acceptLoop(void (*watcherGone)()) {
    // The stop flag is not cleared here: a stop requested before this thread got going
    // (a runtime evicted right after its start) must still end the loop.
    watcherGone_.store(watcherGone);
    int listenFd = listenFd_.load();
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    nfds_t count = wakeRead_ >= 0 ? 2 : 1;
    while (!stop_.load()) {
        if (::poll(fds, count, closeLateHellos()) < 0) {
            if (errno == EINTR)
                continue;
            log::error("runtime", "serve poll err: " + errnoName(errno));
            break;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            char drain[16];
            [[maybe_unused]] ssize_t n = ::read(wakeRead_, drain, sizeof drain);
            if (stop_.load())
                break;
        }
        if (fds[0].revents == 0)
            continue;
        int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            int e = errno;
            if (e == EINTR)
                continue;
            if (e == EINVAL || e == ECONNABORTED) // the listening socket was shut down
                break;
            if (acceptLog_.allow())
                log::warning("runtime", "serve accept err: " + errnoName(e) + acceptLog_.suffix());
            // Out of descriptors or memory: the socket stays readable, so pause rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
            log::warning("runtime", "serve: refused a connection from uid " + std::to_string(peer.uid));
            ::close(c);
            continue;
        }
        uint64_t number = admit(c);
        if (number == 0)
            continue;
        addThread();
        Result<Thread> t = fail(Error::ThreadSpawnFailed);
        try {
            t = spawnThread(kConnectionStack, [this, c, number] {
                connectionMain(c, number);
                leaveThread();
            }, kGuard);
        } catch (const std::bad_alloc &) {
        }
        if (!t) {
            leaveThread();
            {
                std::lock_guard lock(connMu_);
                conns_.erase(number);
            }
            connLeft_.notify_all();
            ::close(c);
            continue;
        }
        t->detach();
    }
}

void ServeInstance::destroy() {
    std::call_once(destroyOnce_, [this] {
        {
            std::lock_guard lock(threadsMu_);
            destroyed_.store(true);
        }
        if (int fd = listenFd_.load(); fd >= 0) {
            requestStopByFd(fd);
            ::shutdown(fd, SHUT_RDWR);
        }
        requestStop();
        // Connections read nothing more, but a request being answered still sends its reply
        // (a call the closing core ended answers its error); past a short bound, or for a
        // peer that does not read, the sockets close both ways.
        {
            std::lock_guard lock(connMu_);
            closing_ = true;
            for (auto &[number, e] : conns_)
                ::shutdown(e.fd, SHUT_RD);
        }
        connLeft_.notify_all();
        auto replied = std::chrono::steady_clock::now() + kRepliesAtTeardown;
        while (connectionCount() > 0 && std::chrono::steady_clock::now() < replied)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            std::lock_guard lock(connMu_);
            for (auto &[number, e] : conns_)
                ::shutdown(e.fd, SHUT_RDWR);
        }
        auto deadline = std::chrono::steady_clock::now() + opts_.teardownWait;
        while (connectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (size_t left = connectionCount(); left > 0)
            log::warning("runtime", "serve teardown: " + std::to_string(left) +
                                        " connection(s) still busy; waiting for them to finish");
        {
            std::unique_lock lock(threadsMu_);
            threadsIdle_.wait(lock, [this] { return threads_ == 0; });
        }
        if (int fd = listenFd_.exchange(-1); fd >= 0)
            ::close(fd);
        std::lock_guard lock(wakeMu_);
        for (int *fd : {&wakeRead_, &wakeWrite_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    });
}

// ---- connections ----

void ServeInstance::connectionMain(int fd, uint64_t number) {
    std::shared_ptr<Conn> conn;
    try {
        conn = std::make_shared<Conn>(this, fd, number, opts_.outgoingLimit);
        SinkTable &t = sinks();
        std::lock_guard lock(t.mu);
        conn->sinkId = ++t.last;
        t.conns[conn->sinkId] = conn;
        conn->touch();
        std::lock_guard entry(connMu_);
        if (auto it = conns_.find(number); it != conns_.end())
            it->second.conn = conn;
    } catch (const std::bad_alloc &) {
        {
            std::lock_guard lock(connMu_);
            conns_.erase(number);
        }
        connLeft_.notify_all();
        ::close(fd);
        return;
    }
    try {
        handleFrames(conn);
    } catch (const std::bad_alloc &) {
        // Out of memory for the connection's own state: it ends.
    }
    disconnect(conn, number);
}

void ServeInstance::handleFrames(const std::shared_ptr<Conn> &conn) {
    auto reader = std::make_unique<FrameReader>(conn->fd);
    auto first = reader->next();
    if (!first)
        return;
    auto hello = rpc::parseHello(*first);
    if (!hello)
        return;
    first.reset();
    {
        std::lock_guard lock(connMu_);
        if (auto it = conns_.find(conn->number); it != conns_.end())
            it->second.hello = true;
    }
    conn->codec = hello->codec;
    conn->role = hello->role;
    conn->touch();
    switch (hello->role) {
    case rpc::Role::Host: {
        conn->host = true;
        std::lock_guard lock(hostMu_);
        hostConn_ = conn;
        break;
    }
    case rpc::Role::Watcher: {
        std::lock_guard lock(watcherMu_);
        watcherConn_ = conn;
        core_->setDevRequestLog(true);
        break;
    }
    case rpc::Role::Renderer:
        conn->renderer = true;
        break;
    case rpc::Role::Ordinary:
        break;
    }
    {
        Result<Thread> w = fail(Error::ThreadSpawnFailed);
        Conn *c = conn.get();
        try {
            w = spawnThread(kWriterStack, [c] { c->writeQueued(); }, kGuard);
        } catch (const std::bad_alloc &) {
        }
        if (!w) {
            log::warning("runtime", "serve: no writer thread for connection " + std::to_string(conn->number));
            return;
        }
        conn->writer = std::move(*w);
    }

    Arena arena;
    while (auto payload = reader->next()) {
        try {
            auto v = rpc::decodePayload(arena, conn->codec, *payload);
            if (!v && v.error() == Error::InvalidUtf8) {
                refuseInvalidUtf8(*conn, arena, *payload);
                arena.release();
                continue;
            }
            if (!v && (v.error() == Error::TooDeep ||
                       (conn->codec == rpc::Codec::MsgPack && v.error() == Error::BadFormat))) {
                refuseTooDeep(*conn, arena, *payload);
                arena.release();
                continue;
            }
            if (!v || !v->isObject())
                continue; // undecodable frames are skipped without a reply
            auto m = rpc::envelopeFromObject(*v);
            if (!m)
                continue;
            switch (m->kind) {
            case rpc::Kind::Request:
                if (conn->host) {
                    runHostRequest(conn, rpc::replyIdOf(*m), rpc::requestEnvelope(*m));
                } else {
                    conn->busy.fetch_add(1);
                    conn->touch();
                    in_flight::Scope replying;
                    handleRequest(*conn, rpc::replyIdOf(*m), rpc::requestEnvelope(*m));
                    conn->touch();
                    conn->busy.fetch_sub(1);
                }
                break;
            case rpc::Kind::Response:
                // Answers to the core's host calls come from host connections only.
                if (conn->host)
                    completeWaiter(m->id, rpc::hostCallReply(*m));
                break;
            case rpc::Kind::Notification:
                break;
            }
        } catch (const std::bad_alloc &) {
            // This frame is lost; the connection goes on.
        }
        arena.release();
    }
}

void ServeInstance::refuseInvalidUtf8(Conn &conn, Arena &arena, std::string_view payload) {
    // Read again without the check only to learn whom to answer; nothing of it runs.
    auto v = rpc::decodePayload(arena, conn.codec, payload, false);
    auto m = v && v->isObject() ? rpc::envelopeFromObject(*v) : Result<rpc::Message>(fail(Error::BadEnvelope));
    if (!m)
        return;
    if (m->kind == rpc::Kind::Request) {
        rpc::ReplyId id = rpc::replyIdOf(*m);
        conn.reply(id, errorEnvelope(id.envelope, "VALIDATION_MANIFEST", "invalid UTF-8"));
    } else if (m->kind == rpc::Kind::Response && conn.host) {
        completeWaiter(m->id, "null"); // a failed host call rather than one that waits
    }
}

void ServeInstance::refuseTooDeep(Conn &conn, Arena &arena, std::string_view payload) {
    auto v = rpc::decodeTopLevel(arena, conn.codec, payload);
    auto m = v && v->isObject() ? rpc::envelopeFromObject(*v) : Result<rpc::Message>(fail(Error::BadEnvelope));
    if (!m)
        return; // malformed beyond its depth: nobody to answer
    if (m->kind == rpc::Kind::Request) {
        rpc::ReplyId id = rpc::replyIdOf(*m);
        conn.reply(id, errorEnvelope(id.envelope, "VALIDATION_MANIFEST", "request nested deeper than 128 levels"));
    } else if (m->kind == rpc::Kind::Response && conn.host) {
        completeWaiter(m->id, "null");
    }
}

void ServeInstance::runHostRequest(const std::shared_ptr<Conn> &conn, const rpc::ReplyId &rpcId, std::string envelope) {
    struct Job {
        std::shared_ptr<Conn> conn;
        rpc::ReplyId id;
        std::string envelope;
    };
    conn->inFlight.fetch_add(1);
    addThread();
    Job *job = nullptr;
    Result<Thread> t = fail(Error::ThreadSpawnFailed);
    try {
        job = new Job{conn, rpcId, std::move(envelope)};
        t = spawnThread(kHostRequestStack, [this, job] {
            {
                std::unique_ptr<Job> j(job);
                try {
                    in_flight::Scope replying;
                    handleRequest(*j->conn, j->id, j->envelope);
                } catch (const std::bad_alloc &) {
                }
                j->conn->inFlight.fetch_sub(1);
            }
            leaveThread();
        }, kGuard);
    } catch (const std::bad_alloc &) {
    }
    if (t) {
        t->detach();
        return;
    }
    // No thread: the request runs here. A host call it makes cannot be answered while this
    // reader is busy, so it ends at the host-call time limit instead of hanging.
    conn->inFlight.fetch_sub(1);
    leaveThread();
    if (job != nullptr) {
        std::unique_ptr<Job> j(job);
        handleRequest(*conn, rpcId, j->envelope);
    }
}

void ServeInstance::disconnect(const std::shared_ptr<Conn> &conn, uint64_t number) {
    clearHostConnIfMatches(*conn);

    bool wasWatcher = false;
    {
        std::lock_guard lock(watcherMu_);
        if (watcherConn_ == conn) {
            watcherConn_.reset();
            core_->setDevRequestLog(false);
            wasWatcher = true;
        }
    }
    if (wasWatcher) {
        if (auto cb = watcherGone_.load()) {
            // The callback runs before the loop is told to end, so that whoever joins the
            // loop knows the callback has been made.
            cb();
            requestStop();
        }
    }

    auto deadline = std::chrono::steady_clock::now() + opts_.disconnectWait;
    while (conn->inFlight.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The writer may be blocked on a peer that stopped reading; once the socket is shut down
    // its write fails and it ends.
    ::shutdown(conn->fd, SHUT_RDWR);
    conn->closeOutgoing();

    uint64_t window = 0;
    {
        std::lock_guard lock(conn->windowMu);
        conn->gone = true;
        window = conn->window;
        conn->window = 0;
    }
    if (window != 0)
        core_->detachWindow(window, reinterpret_cast<void *>(conn->sinkId));

    {
        SinkTable &t = sinks();
        std::lock_guard lock(t.mu);
        t.conns.erase(conn->sinkId);
    }
    // Out of the table first, so that the teardown never shuts down a descriptor number that
    // has been closed and given to someone else.
    {
        std::lock_guard lock(connMu_);
        conns_.erase(number);
    }
    connLeft_.notify_all();
    // Nothing writes any more (the queue is closed, the writer joined, and the reader is this
    // thread); host request threads still running only find the queue closed.
    ::close(conn->fd);
}

void ServeInstance::pushToWatcher(std::string_view event) {
    std::shared_ptr<Conn> w;
    {
        std::lock_guard lock(watcherMu_);
        w = watcherConn_;
    }
    if (w)
        w->pushEvent(event);
}

// ---- routing ----

void ServeInstance::handleRequest(Conn &conn, const rpc::ReplyId &rpcId, const std::string &envelope) {
    Arena a;
    auto env = json::parse(a, envelope, lenient());
    if (!env) {
        conn.reply(rpcId, errorEnvelope("", "VALIDATION_MANIFEST", "bad envelope json"));
        return;
    }
    if (!env->isObject()) {
        conn.reply(rpcId, errorEnvelope("", "VALIDATION_MANIFEST", "envelope not object"));
        return;
    }
    std::string_view id = env->stringOr("id", "");
    std::string_view action = env->stringOr("action", "");
    const json::Value *params = env->find("params");
    const json::Value *appIdValue = params && params->isObject() ? params->findString("app_id") : nullptr;
    bool windowed = conn.host || conn.renderer;

    // A window that was ended since (a quit, an uninstall, its end) is forgotten, so that the
    // connection attaches a new one instead of acting on nothing. windowMu is held.
    auto forgetEnded = [&] {
        if (conn.window != 0 && !core_->windowAlive(conn.window)) {
            conn.window = 0;
            conn.holdsWindow = false;
            conn.windowApp.clear();
        }
    };
    // Attaches the connection's window when it has none; its id, 0 on failure.
    auto ensureWindow = [&](std::string_view appId, std::string_view role) -> uint64_t {
        std::lock_guard lock(conn.windowMu);
        forgetEnded();
        if (conn.window != 0 || conn.gone)
            return conn.window;
        uint64_t w = core_->attachWindow(appId, eventSinkTrampoline, reinterpret_cast<void *>(conn.sinkId), role);
        if (w != 0) {
            conn.holdsWindow = true;
            conn.window = w;
            conn.windowApp = std::string(appId);
        }
        return w;
    };
    auto windowOf = [&](std::string &app) {
        std::lock_guard lock(conn.windowMu);
        forgetEnded();
        app = conn.windowApp;
        return conn.window;
    };

    if (windowed && action == "window.open") {
        if (!params || !params->isObject())
            return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST", "missing params"));
        if (!appIdValue)
            return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST", "missing app_id"));
        std::string_view role = params->stringOr("scope", "main");
        if (ensureWindow(appIdValue->asString(), role) == 0)
            return conn.reply(rpcId, errorEnvelope(id, "INTERNAL", "session_open failed"));
        return conn.reply(rpcId, okEnvelope(id, "{}"));
    }

    if (action == "dev.window_closed") {
        pushToWatcher(kWindowClosedEvent);
        return conn.reply(rpcId, okEnvelope(id, "{}"));
    }

    // "plugins.list" is a verb too: asked for no tovra, the verb table answers it.
    bool pluginsVerb = action == "plugins.list" && appIdValue == nullptr;
    if (contains(kBridgeActions, action) && !pluginsVerb) {
        if (!params || !params->isObject())
            return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST", "missing params"));
        if (!appIdValue)
            return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST", "missing params.app_id"));
        std::string_view appId = appIdValue->asString();
        uint64_t window = 0;
        if (windowed) {
            window = ensureWindow(appId, "main");
            if (window == 0)
                return conn.reply(rpcId, errorEnvelope(id, "INTERNAL", "session_open failed"));
            std::string windowApp;
            windowOf(windowApp);
            if (windowApp != appId)
                return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST",
                                                       "app_id does not match this connection's window"));
        }
        auto reply = core_->bridgeDispatch(window, appId, envelope);
        if (!reply)
            return conn.reply(rpcId, errorEnvelope(id, "INTERNAL", "bridge dispatch null"));
        if (action == "data.subscribe" && replySucceeded(*reply))
            conn.subscribed = true;
        return conn.reply(rpcId, *reply);
    }

    if (contains(kWindowAwareVerbs, action)) {
        std::string windowApp;
        uint64_t window = windowOf(windowApp);
        if (window == 0) {
            const json::Value *given = params && params->isObject() ? params->find("window_id") : nullptr;
            if (!given || !given->isInt() || given->asInt() < 1)
                return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST",
                                                       "no open window (call window.open or pass params.window_id)"));
            window = static_cast<uint64_t>(given->asInt());
        } else if (appIdValue && appIdValue->asString() != windowApp) {
            return conn.reply(rpcId, errorEnvelope(id, "VALIDATION_MANIFEST",
                                                   "app_id does not match this connection's window"));
        }
        json::Value fresh = json::Value::object();
        if (params && params->isObject())
            for (const json::Member *m = params->memberBegin(); m != params->memberEnd(); ++m)
                fresh.append(a, m->name, m->value);
        fresh.set(a, "window_id", json::Value::integer(static_cast<int64_t>(window)));
        std::string text = "{\"id\":";
        json::appendQuoted(text, id);
        text += ",\"action\":";
        json::appendQuoted(text, action);
        text += ",\"params\":";
        json::write(fresh, text);
        text += '}';
        auto reply = core_->dispatchSocketRequest(text);
        if (!reply)
            return conn.reply(rpcId, errorEnvelope(id, "INTERNAL", "dispatch null"));
        return conn.reply(rpcId, *reply);
    }

    auto reply = core_->dispatchSocketRequest(envelope);
    if (!reply)
        return conn.reply(rpcId, kNullDispatch);
    conn.reply(rpcId, *reply);
    if (action == "tovra.reload_plugins" && replySucceeded(*reply))
        pushToWatcher(kPluginsChangedEvent);
}

// ---- host calls ----

char *ServeInstance::hostInvokeHook(void *ctx, const char *verb, const char *paramsJson) {
    if (ctx == nullptr)
        return nullptr;
    return static_cast<ServeInstance *>(ctx)->hostInvoke(verb, paramsJson);
}

char *ServeInstance::hostInvoke(const char *verb, const char *paramsJson) {
    if (verb == nullptr || destroyed_.load())
        return nullptr;
    try {
        std::shared_ptr<Conn> host;
        {
            std::lock_guard lock(hostMu_);
            host = hostConn_;
        }
        if (!host) {
            log::warning("runtime", "host-invoke '" + std::string(verb) + "': no host conn registered");
            return nullptr;
        }
        // Parsed before the waiter is in the table: nothing between its insertion and its
        // removal may throw, or the table would keep a waiter that no longer exists.
        Arena a;
        json::Value params;
        if (paramsJson != nullptr)
            if (auto p = json::parse(a, paramsJson, lenient()))
                params = *p;
        uint64_t number = nextCall_.fetch_add(1) + 1;
        Waiter waiter;
        auto forget = [&] {
            std::lock_guard lock(waiterMu_);
            waiters_.erase(number);
        };
        {
            std::lock_guard lock(waiterMu_);
            waiters_[number] = &waiter;
        }
        {
            // The host connection may have gone between the read above and the insertion,
            // after its end released the table: nothing would release this call then.
            std::lock_guard lock(hostMu_);
            if (!hostConn_) {
                forget();
                return nullptr;
            }
        }
        std::string payload;
        try {
            payload = rpc::encode(host->codec, rpc::Message::request(static_cast<int64_t>(number), verb, params));
        } catch (const std::bad_alloc &) {
            forget();
            return nullptr;
        }
        if (!host->send(std::move(payload))) {
            forget();
            return nullptr;
        }
        bool answered;
        {
            std::unique_lock lock(waiter.mu);
            answered = waiter.cv.wait_for(lock, opts_.hostCallTimeout, [&] { return waiter.done; });
        }
        forget();
        // After the removal no completer can touch the waiter; its last write happened before
        // the waiter mutex was released, so the reply can be read without its own lock.
        if (!answered && !waiter.reply) {
            log::warning("runtime", "host-invoke '" + std::string(verb) + "': no answer within " +
                                        std::to_string(opts_.hostCallTimeout.count()) + " ms");
            return nullptr;
        }
        if (!waiter.reply)
            return nullptr;
        char *out = static_cast<char *>(std::malloc(waiter.reply->size() + 1));
        if (out == nullptr)
            return nullptr;
        std::memcpy(out, waiter.reply->data(), waiter.reply->size());
        out[waiter.reply->size()] = '\0';
        return out;
    } catch (...) {
        return nullptr;
    }
}

void ServeInstance::completeWaiter(int64_t id, std::string reply) {
    std::lock_guard lock(waiterMu_);
    auto it = waiters_.find(static_cast<uint64_t>(id));
    if (it == waiters_.end())
        return;
    Waiter *w = it->second;
    std::lock_guard wl(w->mu);
    if (w->done)
        return;
    w->reply = std::move(reply);
    w->done = true;
    w->cv.notify_one();
}

void ServeInstance::clearHostConnIfMatches(const Conn &conn) {
    {
        std::lock_guard lock(hostMu_);
        if (hostConn_.get() != &conn)
            return;
        hostConn_.reset();
    }
    std::lock_guard lock(waiterMu_);
    for (auto &[number, w] : waiters_) {
        std::lock_guard wl(w->mu);
        if (!w->done) {
            w->done = true;
            w->cv.notify_one();
        }
    }
}

// ---- registry ----

void requestStopByFd(int fd) {
    std::shared_ptr<ServeInstance> s;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mu);
        auto it = r.servers.find(fd);
        if (it == r.servers.end())
            return;
        s = it->second.lock();
        r.servers.erase(it);
    }
    if (s)
        s->requestStop();
}

void shutdownByFd(int fd) {
    requestStopByFd(fd);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace tovra::serve
