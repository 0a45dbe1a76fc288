#include "core/servers/mcp_server.h"

#include "core/base/io.h"
#include "core/base/thread.h"
#include "core/servers/frame.h"
#include "core/servers/http_request.h"
#include "core/servers/mcp_file.h"
#include "core/servers/mcp_protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace tovra::mcp {

namespace {

constexpr size_t kAcceptStack = size_t(4) << 20;
constexpr size_t kConnectionStack = size_t(2) << 20;
constexpr size_t kGuard = 4096;
// After the answer, what the peer still sends is read away for at most this long, so that
// closing with unread bytes does not reset the connection before the peer read the answer.
constexpr std::chrono::milliseconds kLinger{1000};

using Clock = std::chrono::steady_clock;

enum class Status { Ok, Accepted, Unauthorized, Forbidden, MethodNotAllowed, Unavailable };

std::string_view statusLine(Status s) {
    switch (s) {
    case Status::Ok:
        return "200 OK";
    case Status::Accepted:
        return "202 Accepted";
    case Status::Unauthorized:
        return "401 Unauthorized";
    case Status::Forbidden:
        return "403 Forbidden";
    case Status::MethodNotAllowed:
        return "405 Method Not Allowed";
    case Status::Unavailable:
        return "503 Service Unavailable";
    }
    return "500 Internal Server Error";
}

// One response, head and body in one buffer; a failed write ends it silently.
void respond(int fd, Status status, std::string_view body, bool keep = false) {
    std::string out = "HTTP/1.1 ";
    out += statusLine(status);
    out += "\r\n";
    if (status == Status::MethodNotAllowed)
        out += "Allow: POST\r\n";
    out += "Content-Type: application/json\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += keep ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    out += body;
    serve::sendAll(fd, out.data(), out.size());
}

// Reads what is there, waiting until the deadline: the byte count, 0 at the end of the stream,
// -1 on an error or when the deadline passed. onWait runs once nothing is there to take.
template <class OnWait>
ssize_t readUntil(int fd, char *buf, size_t cap, Clock::time_point deadline, OnWait &&onWait) {
    // What has arrived already is taken without waiting (the common case: the whole request).
    for (;;) {
        ssize_t n = ::recv(fd, buf, cap, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        break;
    }
    onWait();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(std::min<long long>(left, 60000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            continue;
        ssize_t n = ::recv(fd, buf, cap, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n;
    }
}

// Ends the sending side and reads away what the peer still sends; the caller closes.
void linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto deadline = Clock::now() + kLinger;
    char sink[4096];
    for (size_t drained = 0; drained < http::kMaxRequest;) {
        ssize_t n = readUntil(fd, sink, sizeof sink, deadline, [] {});
        if (n <= 0)
            break;
        drained += size_t(n);
    }
}

// How long a new connection waits, when every place is held and some by connections already
// shut down to make room, for those to close.
constexpr std::chrono::milliseconds kRoomWait{2000};

} // namespace

Result<std::unique_ptr<McpServer>> McpServer::start(RuntimeRegistry &registry, McpOptions opts) {
    std::unique_ptr<McpServer> s;
    try {
        s.reset(new McpServer(registry, std::move(opts)));
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
    std::string path = s->opts_.dataDir.empty() ? "" : s->opts_.dataDir + "/mcp.json";
    // Never the token of an earlier file: a run that was killed leaves its file behind, and
    // whoever took the port meanwhile may have been handed that token by an agent.
    s->token_ = TRY(newToken());

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(Error::BindFailed);
    int one = 1;
    // A restart binds again while the last run's connections sit in TIME_WAIT.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s->opts_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is someone else's: a file of an earlier run would hand them its token, and the
    // next start would keep that token. Without the file the next start makes a new one.
    auto notServing = [&] {
        ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
        return fail(Error::BindFailed);
    };
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "[tovra-mcp] bind %u failed\n", unsigned(s->opts_.port));
        return notServing();
    }
    if (::listen(fd, 16) != 0)
        return notServing();
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    s->port_ = ntohs(addr.sin_port);
    s->listenFd_ = fd;

    s->threads_ = 1;
    McpServer *raw = s.get();
    auto t = spawnThread(kAcceptStack, [raw] { raw->acceptLoop(); }, kGuard);
    if (!t) {
        s->threads_ = 0;
        return fail(t.error());
    }
    t->detach();
    if (!path.empty() && writePrivateFile(path, fileText(s->url(), s->token_)))
        s->filePath_ = path;
    std::fprintf(stderr, "[tovra-mcp] %s\n", s->url().c_str());
    return s;
}

McpServer::~McpServer() {
    // Agents find no token of a server that is gone.
    if (!filePath_.empty())
        ::unlink(filePath_.c_str());
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        for (const auto &[fd, conn] : conns_)
            ::shutdown(fd, SHUT_RDWR);
        left_.notify_all();
    }
    if (listenFd_ >= 0)
        ::shutdown(listenFd_, SHUT_RDWR); // accept fails with EINVAL from here on
    {
        std::unique_lock lock(mu_);
        idle_.wait(lock, [this] { return threads_ == 0; });
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

std::string McpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

size_t McpServer::connectionCount() {
    std::lock_guard lock(mu_);
    return conns_.size();
}

void McpServer::leaveThread() {
    std::lock_guard lock(mu_);
    if (--threads_ == 0)
        idle_.notify_all();
}

bool McpServer::authorised(std::string_view presented) const {
    if (presented.size() != token_.size())
        return false;
    // Every byte is compared, so the time taken tells nothing of where a guess went wrong.
    unsigned char diff = 0;
    for (size_t i = 0; i < presented.size(); ++i)
        diff |= static_cast<unsigned char>(presented[i] ^ token_[i]);
    return diff == 0;
}

void McpServer::acceptLoop() {
    for (;;) {
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            int e = errno;
            if (e == EINVAL)
                break; // shut down
            if (e != EINTR && e != ECONNABORTED) // out of descriptors or memory: pause, do not spin
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        bool admitted = false;
        {
            std::unique_lock lock(mu_);
            if (stopping_) {
                ::close(c);
                break;
            }
            if (admitLocked(lock)) {
                try {
                    conns_[c] = Conn{++accepted_};
                    admitted = true;
                } catch (const std::bad_alloc &) {
                }
            }
            if (admitted)
                ++threads_;
        }
        if (!admitted) {
            // Answered like any refusal, so an agent learns why instead of reading an empty
            // reply; a fresh socket's send buffer takes these few bytes without waiting.
            respond(c, Status::Unavailable, R"({"error":"too many connections"})");
            ::close(c);
            continue;
        }
        Result<Thread> t = fail(Error::ThreadSpawnFailed);
        try {
            t = spawnThread(kConnectionStack, [this, c] { serveConnection(c); }, kGuard);
        } catch (const std::bad_alloc &) {
        }
        if (t) {
            t->detach();
            continue;
        }
        {
            std::lock_guard lock(mu_);
            conns_.erase(c);
        }
        ::close(c);
        leaveThread();
    }
    leaveThread();
}

bool McpServer::admitLocked(std::unique_lock<std::mutex> &lock) {
    // Every connection counts until its socket is closed, those shut down to make room too:
    // a newcomer finding the places held partly by those waits a little for them to close, and
    // for those whose thread has not looked at its request yet (each is soon answered, or
    // found idle and made room with).
    auto roomBy = Clock::now() + kRoomWait;
    for (;;) {
        if (conns_.size() < opts_.maxConnections)
            return true;
        size_t pending = 0;
        for (const auto &[fd, conn] : conns_)
            pending += conn.dropped || !conn.looked;
        if (pending == 0 || stopping_)
            return false;
        if (left_.wait_until(lock, roomBy) == std::cv_status::timeout && conns_.size() >= opts_.maxConnections)
            return false;
    }
}

void McpServer::waitingFor(int fd) {
    // Only a connection whose thread found its request unfinished is made room with: one just
    // accepted whose thread has not run yet may hold a whole request already (under load the
    // threads start late, and a valid agent behind a burst of refused clients was closed).
    std::lock_guard lock(mu_);
    auto self = conns_.find(fd);
    if (self == conns_.end() || self->second.waiting)
        return;
    self->second.waiting = true;
    if (!self->second.looked) {
        self->second.looked = true;
        left_.notify_all(); // a newcomer waiting for room reckons again
    }
    for (;;) {
        size_t waiting = 0;
        Conn *oldest = nullptr;
        int oldestFd = -1;
        for (auto &[cfd, conn] : conns_) {
            if (!conn.waiting || conn.dropped)
                continue;
            ++waiting;
            if (oldest == nullptr || conn.number < oldest->number) {
                oldest = &conn;
                oldestFd = cfd;
            }
        }
        if (waiting <= opts_.maxIncomplete || oldest == nullptr)
            return;
        ::shutdown(oldestFd, SHUT_RDWR); // its thread sees the end and leaves
        oldest->dropped = true;
    }
}

void McpServer::markComplete(int fd) {
    std::lock_guard lock(mu_);
    if (auto it = conns_.find(fd); it != conns_.end()) {
        it->second.waiting = false;
        if (!it->second.looked) {
            it->second.looked = true;
            left_.notify_all();
        }
    }
}

struct McpServer::Pending {
    std::unique_ptr<char[]> buf;
    size_t have = 0; // bytes of the next request at the front of buf
};

void McpServer::serveConnection(int fd) {
    Served last = Served::Unanswered;
    try {
        Pending in{std::unique_ptr<char[]>(new char[http::kMaxRequest]), 0};
        for (;;) {
            last = serveRequest(fd, in);
            if (last != Served::AnsweredKeep)
                break;
        }
    } catch (const std::bad_alloc &) {
        // Not even the buffer: the connection is closed unanswered.
    }
    // A refusal closes at once: a peer holding its socket open holds nothing here.
    if (last == Served::AnsweredClose || last == Served::AnsweredKeep)
        linger(fd);
    {
        // Erased and closed together: the descriptor's number, free again, may come back from
        // the next accept and must not find this connection's entry.
        std::lock_guard lock(mu_);
        conns_.erase(fd);
        ::close(fd);
        left_.notify_all();
    }
    leaveThread();
}

McpServer::Served McpServer::serveRequest(int fd, Pending &in) {
    auto deadline = Clock::now() + opts_.requestTimeout;
    auto ms = opts_.requestTimeout.count();
    timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    auto waitingNow = [this, fd] { waitingFor(fd); };
    char *buf = in.buf.get();
    size_t have = in.have;
    in.have = 0;
    size_t headLen = http::headerBlockLength(std::string_view(buf, have));
    while (headLen == 0) {
        if (have == http::kMaxRequest)
            return Served::Unanswered;
        ssize_t n = readUntil(fd, buf + have, http::kMaxRequest - have, deadline, waitingNow);
        if (n <= 0)
            return Served::Unanswered;
        // Only the new bytes and the three before them can complete the terminator.
        size_t from = have >= 3 ? have - 3 : 0;
        have += size_t(n);
        if (size_t end = http::headerBlockLength(std::string_view(buf + from, have - from)))
            headLen = from + end;
    }

    http::RequestHead head = http::parseHead(std::string_view(buf, headLen));
    // Answered on its head alone: the request counts as whole, and the connection is closed
    // whatever it asked.
    auto refuse = [&](Status status, std::string_view body) {
        markComplete(fd);
        respond(fd, status, body);
        return Served::Refused;
    };
    if (!head.host || !http::hostIsOurs(*head.host, port_))
        return refuse(Status::Forbidden, R"({"error":"forbidden host"})");
    if (head.origin && !http::originIsLoopback(*head.origin))
        return refuse(Status::Forbidden, R"({"error":"forbidden origin"})");
    if (!head.bearer || !authorised(*head.bearer))
        return refuse(Status::Unauthorized, R"({"error":"unauthorized"})");
    // No event stream and no sessions: the transport's answer for such a server.
    if (head.method == "GET" || head.method == "DELETE")
        return refuse(Status::MethodNotAllowed, "");

    // A body longer than the buffer is cut at its end; bytes after the body are not read.
    size_t want = http::kMaxRequest;
    // A body cut at the buffer's end leaves the stream mid-request: no further request on it.
    bool keep = head.keepAlive;
    if (head.contentLength < http::kMaxRequest - headLen)
        want = headLen + head.contentLength;
    else
        keep = false;
    while (have < want) {
        ssize_t n = readUntil(fd, buf + have, want - have, deadline, waitingNow);
        if (n < 0)
            return Served::Unanswered;
        if (n == 0) {
            keep = false;
            break; // the body is what arrived
        }
        have += size_t(n);
    }
    markComplete(fd);
    std::string_view body(buf + headLen, std::min(have, want) - headLen);
    std::string answer;
    try {
        answer = answerMessage(registry_, body);
    } catch (const std::bad_alloc &) {
        answer = kInternalResponse;
    }
    respond(fd, answer.empty() ? Status::Accepted : Status::Ok, answer, keep);
    if (!keep)
        return Served::AnsweredClose;
    // Waiting for its next request, a kept connection counts among the incomplete ones again
    // (once it reads nothing there), so idle kept connections are the first made room with.
    // Bytes read past this request are the start of the next one.
    if (have > want) {
        std::memmove(buf, buf + want, have - want);
        in.have = have - want;
    }
    return Served::AnsweredKeep;
}

} // namespace tovra::mcp
