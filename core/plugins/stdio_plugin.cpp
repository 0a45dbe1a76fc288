#include "core/plugins/stdio_plugin.h"

#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tovra::plugins {

namespace {

constexpr size_t kThreadStack = size_t(16) << 20;
constexpr size_t kMaxLogLine = size_t(64) << 10; // a longer line is logged in pieces
constexpr size_t kLastWordsBytes = size_t(64) << 10;

void warn(const std::string &ns, const std::string &message) {
    log::warning("runtime", "stdio plugin " + ns + " " + message);
}

// The host's environment as it is; a repeated name keeps its last value.
EnvMap hostEnvironment() {
    EnvMap env;
    for (char **e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    return env;
}

std::optional<uint64_t> responseId(const json::Value &msg) {
    const json::Value *id = msg.find("id");
    if (id == nullptr)
        return std::nullopt;
    if (id->isInt() && id->asInt() >= 0)
        return uint64_t(id->asInt());
    if (id->isFloat() && id->asFloat() >= 0 && id->asFloat() < 1.8e19)
        return uint64_t(id->asFloat());
    return std::nullopt;
}

// Waits in poll for a byte of fd until the deadline; false at the end, a failure or the deadline.
bool readSome(int fd, std::string &out, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out.append(buf, size_t(n));
        return true;
    }
}

} // namespace

StdioPlugin::StdioPlugin(Io &io, std::string ns, std::string exePath, const StdioLimits &limits,
                         const std::atomic<bool> *devLog)
    : io_(io), ns_(std::move(ns)), exePath_(std::move(exePath)), limits_(limits), devLog_(devLog) {}

StdioPlugin::~StdioPlugin() { deinit(); }

Result<std::unique_ptr<StdioPlugin>> StdioPlugin::spawn(Io &io, std::string ns, std::string exePath,
                                                        const StdioLimits &limits, const std::atomic<bool> *devLog) {
    std::unique_ptr<StdioPlugin> p;
    try {
        p.reset(new StdioPlugin(io, std::move(ns), std::move(exePath), limits, devLog));
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return fail(Error::SpawnFailed);
    p->stopRead_ = stop[0];
    p->stopWrite_ = stop[1];
    auto child = io.spawn({p->exePath_}, hostEnvironment(), nullptr, StdioMode::Pipe, StdioMode::Pipe, StdioMode::Pipe);
    if (!child) {
        warn(p->ns_, "spawn(" + p->exePath_ + ") failed: " + std::string(errorName(child.error())));
        return fail(Error::SpawnFailed);
    }
    p->child_ = *child;
    // Writes wait for a child that stops reading only as long as a call may.
    (void)::fcntl(p->child_.stdinFd, F_SETFL, ::fcntl(p->child_.stdinFd, F_GETFL) | O_NONBLOCK);
    p->frames_ = std::make_unique<stdio::FrameReader>(p->child_.stdoutFd, p->stopRead_, p->ns_);
    if (auto st = p->handshake(); !st) {
        // Past the limit the child goes at once; otherwise it may still say why it failed.
        p->endChild(st.error() == Error::SpawnTimeout);
        p->logLastWords();
        p->deinit();
        return fail(st.error());
    }
    p->initialized_ = true;
    return p;
}

Status StdioPlugin::handshake() {
    auto deadline = std::chrono::steady_clock::now() + limits_.handshake;
    frames_->setDeadline(deadline);
    std::string init = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
                       std::string(kStdioProtocolVersion) +
                       R"(","capabilities":{"subscriptions":true},"clientInfo":{"name":"tovra","version":"0.2.2"}}})";
    if (!writeFrame(init))
        return fail(Error::HandshakeWriteFailed);
    auto body = frames_->readFrame();
    if (!body)
        return fail(body.error() == Error::SpawnTimeout ? Error::SpawnTimeout : Error::HandshakeReadFailed);
    frames_->setDeadline(std::nullopt);
    Arena arena;
    auto msg = json::parse(arena, *body);
    const json::Value *result = msg ? msg->findObject("result") : nullptr;
    if (result == nullptr)
        return fail(Error::HandshakeBadJson);
    if (const json::Value *v = result->findString("protocolVersion"); v && v->asString() != kStdioProtocolVersion) {
        warn(ns_, "negotiated protocolVersion '" + std::string(v->asString()) + "' != tovra's '" +
                      std::string(kStdioProtocolVersion) + "'");
        return fail(Error::HandshakeProtocolMismatch);
    }
    if (!writeFrame(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"))
        return fail(Error::HandshakeWriteFailed);
    return {};
}

Status StdioPlugin::writeFrame(std::string_view body) {
    std::lock_guard lock(writerMu_);
    // A child that went away must not end this process with SIGPIPE: the signal is held for
    // this thread during the write, and one that arrived is taken before it is let through.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t before;
    sigpending(&before);
    Status st = stdio::writeFramed(child_.stdinFd, body, std::chrono::steady_clock::now() + limits_.call);
    if (!st && st.error() == Error::DispatchTimeout) {
        // Part of a frame may be out: nothing more can follow it on this pipe.
        io_.closeFd(child_.stdinFd);
        child_.stdinFd = -1;
    }
    if (!st && !sigismember(&before, SIGPIPE)) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return st;
}

Status StdioPlugin::startThreads() {
    auto reader = spawnThread(kThreadStack, [this] { readerLoop(); }, 4096);
    if (!reader) {
        warn(ns_, "reader thread spawn failed: " + std::string(errorName(reader.error())));
        return fail(Error::ReaderDead);
    }
    reader_ = std::move(*reader);
    readerStarted_ = true;
    auto drain = spawnThread(kThreadStack, [this] { drainLoop(); }, 4096);
    if (!drain) {
        warn(ns_, "stderr drain thread spawn failed: " + std::string(errorName(drain.error())));
        return {};
    }
    drain_ = std::move(*drain);
    drainStarted_ = true;
    return {};
}

void StdioPlugin::readerLoop() {
    while (!stopping_.load()) {
        auto body = frames_->readFrame();
        if (!body)
            break;
        deliver(std::move(*body));
    }
    {
        std::lock_guard lock(pendingMu_);
        readerEnded_ = true;
    }
    pendingCv_.notify_all();
}

void StdioPlugin::deliver(std::string body) {
    Arena arena;
    auto msg = json::parse(arena, body, {.maxBytes = stdio::kMaxBodyBytes, .requireUtf8 = false});
    if (!msg || !msg->isObject())
        return;
    if (auto id = responseId(*msg)) {
        {
            std::lock_guard lock(pendingMu_);
            auto it = pending_.find(*id);
            if (it == pending_.end() || it->second)
                return; // nobody waits for it (any more)
            it->second = std::move(body);
        }
        pendingCv_.notify_all();
        return;
    }
    if (msg->stringOr("method", "") != "notifications/resources/updated")
        return;
    const json::Value *params = msg->findObject("params");
    const json::Value *uri = params ? params->findString("uri") : nullptr;
    if (uri == nullptr)
        return;
    NotifyFn fn;
    {
        std::lock_guard lock(subMu_);
        auto it = subs_.find(uri->asString());
        if (it == subs_.end())
            return;
        fn = it->second;
    }
    fn(uri->asString(), json::toString(*params));
}

void StdioPlugin::drainLoop() {
    std::string line;
    char buf[4096];
    size_t afterStop = 0; // what the child left in the pipe is still logged, up to a bound
    for (;;) {
        pollfd fds[2] = {{child_.stderrFd, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        bool stop = fds[1].revents & (POLLIN | POLLHUP);
        if (stop && (!(fds[0].revents & (POLLIN | POLLHUP)) || afterStop >= kLastWordsBytes))
            break;
        ssize_t n = ::read(child_.stderrFd, buf, sizeof buf);
        if (stop && n > 0)
            afterStop += size_t(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line.push_back(buf[i]);
                if (line.size() >= kMaxLogLine) {
                    emitPluginLog(line);
                    line.clear();
                }
                continue;
            }
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                emitPluginLog(line);
            line.clear();
        }
    }
    if (!line.empty())
        emitPluginLog(line);
}

void StdioPlugin::emitPluginLog(std::string_view line) {
    std::string text = "[plugin:" + ns_ + "] " + std::string(line);
    log::info("runtime", text);
    if (devLog_ && devLog_->load())
        log::devAppend(text.size() < 1024 ? text : "[plugin:" + ns_ + "] <clipped>");
}

Result<std::string> StdioPlugin::request(uint64_t id, std::string_view body) {
    {
        std::lock_guard lock(pendingMu_);
        if (callsEnded_)
            return fail(Error::Closed);
        pending_[id];
    }
    auto forget = [&] {
        std::lock_guard lock(pendingMu_);
        pending_.erase(id);
    };
    if (!writeFrame(body)) {
        forget();
        return fail(Error::DispatchWriteFailed);
    }
    std::unique_lock lock(pendingMu_);
    auto deadline = std::chrono::steady_clock::now() + limits_.call;
    for (;;) {
        auto it = pending_.find(id);
        if (it == pending_.end())
            return fail(Error::DispatchReadFailed);
        if (it->second) {
            std::string response = std::move(*it->second);
            pending_.erase(it);
            return response;
        }
        if (stopping_.load() || readerEnded_.load()) {
            pending_.erase(it);
            return fail(Error::DispatchReadFailed);
        }
        if (callsEnded_) {
            pending_.erase(it);
            return fail(Error::Closed);
        }
        if (pendingCv_.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
            // A late answer finds nobody waiting and is dropped.
            auto late = pending_.find(id);
            if (late != pending_.end() && late->second) {
                std::string response = std::move(*late->second);
                pending_.erase(late);
                return response;
            }
            pending_.erase(id);
            return fail(Error::DispatchTimeout);
        }
    }
}

Result<std::string> StdioPlugin::call(std::string_view action, std::string_view paramsJson) {
    if (!initialized_.load())
        return fail(Error::HandshakeReadFailed);
    if (!readerStarted_ || readerEnded_.load())
        return fail(Error::ReaderDead);
    try {
        uint64_t id = nextId_.fetch_add(1);
        std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":)";
        json::appendQuoted(body, ns_ + "." + std::string(action));
        body += ",\"arguments\":";
        body += paramsJson.empty() ? std::string_view("{}") : paramsJson;
        body += "}}";
        std::string response = TRY(request(id, body));
        return interpretToolCallResponse(id, response);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::string> StdioPlugin::interpretToolCallResponse(uint64_t expectedId, std::string_view response) {
    Arena arena;
    auto msg = json::parse(arena, response, {.maxBytes = stdio::kMaxBodyBytes, .requireUtf8 = false});
    if (!msg || !msg->isObject())
        return fail(Error::DispatchBadJson);
    if (msg->find("id") != nullptr) {
        auto id = responseId(*msg);
        if (!id || *id != expectedId)
            return fail(Error::DispatchIdMismatch);
    }
    if (const json::Value *error = msg->find("error")) {
        if (!error->isObject())
            return fail(Error::DispatchBadJson);
        const json::Value *code = error->find("code");
        const json::Value *message = error->find("message");
        std::string out = R"({"ok":false,"error":{"code":)";
        out += code ? json::toString(*code) : "-32000";
        out += ",\"message\":";
        out += message ? json::toString(*message) : "\"plugin error\"";
        out += "}}";
        return out;
    }
    const json::Value *result = msg->findObject("result");
    if (result == nullptr)
        return fail(Error::DispatchBadJson);
    const json::Value *content = result->find("content");
    if (content == nullptr || !content->isArray() || content->size() == 0)
        return std::string(R"({"ok":true,"data":{}})");
    const json::Value *text = (*content)[0].findString("text");
    if (text == nullptr)
        return fail(Error::DispatchBadJson);
    // Spliced in as the reply's data: it must be exactly one JSON value.
    Arena scratch;
    if (!json::parse(scratch, text->asString(), {.maxBytes = stdio::kMaxBodyBytes, .requireUtf8 = false}))
        return fail(Error::DispatchBadJson);
    return R"({"ok":true,"data":)" + std::string(text->asString()) + "}";
}

Status StdioPlugin::subscribe(std::string_view uri, NotifyFn onUpdate) {
    if (!initialized_.load())
        return fail(Error::HandshakeReadFailed);
    if (!readerStarted_ || readerEnded_.load())
        return fail(Error::ReaderDead);
    {
        std::lock_guard lock(subMu_);
        subs_[std::string(uri)] = std::move(onUpdate);
    }
    auto unsubscribe = [&] {
        std::lock_guard lock(subMu_);
        subs_.erase(std::string(uri));
    };
    uint64_t id = nextId_.fetch_add(1);
    std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"resources/subscribe","params":{"uri":)";
    json::appendQuoted(body, uri);
    body += "}}";
    auto response = request(id, body);
    if (!response) {
        unsubscribe();
        return fail(response.error());
    }
    Arena arena;
    auto msg = json::parse(arena, *response, {.maxBytes = stdio::kMaxBodyBytes, .requireUtf8 = false});
    if (!msg) {
        unsubscribe();
        return fail(Error::DispatchBadJson);
    }
    if (msg->isObject() && msg->find("error") != nullptr) {
        unsubscribe();
        return fail(Error::PluginError);
    }
    return {};
}

Result<std::string> StdioPlugin::providerDispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                                                  const PluginHost &) {
    return static_cast<StdioPlugin *>(ctx)->call(action, paramsJson);
}

void StdioPlugin::endChild(bool now) {
    if (child_.pid <= 0)
        return;
    // A descriptor of the process lets the wait end the moment it exits.
    int pidfd = int(::syscall(SYS_pidfd_open, child_.pid, 0));
    ::kill(child_.pid, now ? SIGKILL : SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + (now ? std::chrono::milliseconds(0) : limits_.termGrace);
    bool killed = now;
    for (;;) {
        pid_t r = ::waitpid(child_.pid, nullptr, killed ? 0 : WNOHANG);
        if (r == child_.pid || (r < 0 && errno != EINTR))
            break;
        if (r < 0)
            continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child_.pid, SIGKILL);
            killed = true;
            continue;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            (void)::poll(&p, 1, int(left.count()) + 1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    child_.pid = -1;
}

void StdioPlugin::logLastWords() {
    if (drainStarted_ || child_.stderrFd < 0)
        return;
    std::string words;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (words.size() < kLastWordsBytes && readSome(child_.stderrFd, words, deadline)) {
    }
    if (!words.empty())
        log::info("runtime", "stdio plugin " + ns_ + " stderr (last words):\n" + words);
}

void StdioPlugin::endCalls() {
    {
        std::lock_guard lock(pendingMu_);
        callsEnded_ = true;
    }
    pendingCv_.notify_all();
}

void StdioPlugin::deinit() {
    std::call_once(stopOnce_, [this] {
        stopping_ = true;
        {
            std::lock_guard lock(writerMu_);
            io_.closeFd(child_.stdinFd);
            child_.stdinFd = -1;
        }
        endChild(false);
        // The threads wait in poll on their pipe and on the stop pipe: a descendant that
        // holds the child's pipes keeps neither of them.
        if (stopWrite_ >= 0)
            (void)!::write(stopWrite_, "x", 1);
        if (reader_.joinable())
            reader_.join();
        if (drain_.joinable())
            drain_.join();
        io_.closeFd(child_.stdoutFd);
        io_.closeFd(child_.stderrFd);
        child_.stdoutFd = child_.stderrFd = -1;
        io_.closeFd(stopRead_);
        io_.closeFd(stopWrite_);
        stopRead_ = stopWrite_ = -1;
        {
            std::lock_guard lock(pendingMu_);
            pending_.clear();
        }
        pendingCv_.notify_all();
        std::lock_guard lock(subMu_);
        subs_.clear();
    });
}

} // namespace tovra::plugins
