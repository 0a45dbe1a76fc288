// Helpers of the host's tests: a temporary directory, a captured host log, a scripted peer that
// speaks the socket protocol from the server's side, fake runtimes and a main loop the test
// thread drives.
#pragma once

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/rpc_codec.h"
#include "Tovra/Runtime/tovra_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovra::host::testing {

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tovra-host-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// What the host logs: the core log's lines (without their category) and, apart, each line's
// category and what the system log got.
class LogCapture {
public:
    LogCapture() {
        old_ = setLogSink([this](std::string_view category, std::string_view line) {
            std::lock_guard lock(m_);
            lines_.emplace_back(line);
            categories_.emplace_back(category);
            cv_.notify_all();
        });
        oldSystem_ = setSystemLogWriter([this](std::string_view, const std::string &text) {
            std::lock_guard lock(m_);
            system_.push_back(text);
        });
    }
    ~LogCapture() {
        setLogSink(std::move(old_));
        setSystemLogWriter(std::move(oldSystem_));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::vector<std::string> systemLines() {
        std::lock_guard lock(m_);
        return system_;
    }
    // The category of the first line holding needle; "" when none does.
    std::string categoryOf(std::string_view needle) {
        std::lock_guard lock(m_);
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(needle) != std::string::npos)
                return categories_[i];
        return "";
    }
    bool has(std::string_view needle) {
        std::lock_guard lock(m_);
        for (const auto &l : lines_)
            if (l.find(needle) != std::string::npos)
                return true;
        return false;
    }
    // Waits generously for a line holding needle.
    bool waitFor(std::string_view needle, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] {
            for (const auto &l : lines_)
                if (l.find(needle) != std::string::npos)
                    return true;
            return false;
        });
    }
    int count(std::string_view needle) {
        std::lock_guard lock(m_);
        int n = 0;
        for (const auto &l : lines_)
            n += l.find(needle) != std::string::npos;
        return n;
    }

private:
    LogSink old_;
    SystemLogWriter oldSystem_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_, categories_, system_;
};

// A listening socket at path; accept() gives the next peer with its hello already read.
class ScriptedServer {
public:
    explicit ScriptedServer(const std::string &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
    }
    ~ScriptedServer() { ::close(fd_); }
    bool ok() const { return ok_; }
    int accept(std::string *hello = nullptr) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        auto h = rpc::readFrame(c);
        if (hello && h)
            *hello = *h;
        return c;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Reads one request frame: its id and method, or id -1 when none came.
struct Request {
    int64_t id = -1;
    std::string method;
    std::string paramsJson;
};
inline Request readRequest(int fd) {
    Request r;
    auto frame = rpc::readFrame(fd);
    if (!frame)
        return r;
    Arena arena;
    auto d = rpc::decodeMsgpackAt(arena, *frame, 0);
    if (!d)
        return r;
    auto env = rpc::dictToEnvelope(d->value);
    if (!env)
        return r;
    r.id = env->id;
    r.method = env->method;
    r.paramsJson = json::toString(env->params);
    return r;
}

// Sends a JSON-RPC message given as JSON text, in MessagePack.
inline bool sendJson(int fd, std::string_view jsonText) {
    Arena arena;
    auto v = json::parse(arena, jsonText);
    if (!v)
        return false;
    std::string payload;
    rpc::encodeMsgpackInto(*v, payload);
    return rpc::writeFrame(fd, payload);
}

// A runtime that answers nothing: tests' fakes derive from it and override only the calls they
// script.
class StubClient : public TovraClient {
public:
    std::optional<std::string> dispatch(const std::string &, const std::string &) override { return std::nullopt; }
    std::string dispatchInproc(const std::string &) override { return ""; }
    bool openWindow(const std::string &, WindowSinkFn, void *) override { return false; }
    void closeWindow() override {}
    bool stateMutate(const std::string &, const std::string &, bool) override { return false; }
    bool stateBootstrapNamespace(const std::string &, const std::string &) override { return false; }
    std::optional<std::string> dispatchHandler(const std::string &, const std::string &,
                                               const std::optional<std::string> &) override {
        return std::nullopt;
    }
    std::optional<std::string> stateSnapshot() override { return std::nullopt; }
};

// The test thread is the main thread: workers post back here and the test runs the posts.
class TestLoop {
public:
    void post(std::function<void()> t) {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(t));
        cv_.notify_all();
    }
    // Runs posted tasks until pred holds (checked between tasks); false after the limit.
    bool runUntil(const std::function<bool()> &pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            std::function<void()> t;
            {
                std::unique_lock lock(m_);
                if (!cv_.wait_until(lock, end, [&] { return !tasks_.empty(); }))
                    return pred();
                t = std::move(tasks_.front());
                tasks_.pop_front();
            }
            t();
        }
        return true;
    }
    // Runs whatever is queued now, without waiting.
    void runPending() {
        for (;;) {
            std::function<void()> t;
            {
                std::lock_guard lock(m_);
                if (tasks_.empty())
                    return;
                t = std::move(tasks_.front());
                tasks_.pop_front();
            }
            t();
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

// A background that runs each task on a thread of its own; joinAll (and the destructor) joins
// them, and the threads those started.
class TestWorkers {
public:
    ~TestWorkers() { joinAll(); }
    void run(std::function<void()> t) {
        std::lock_guard lock(m_);
        threads_.emplace_back(std::move(t));
    }
    void joinAll() {
        for (;;) {
            std::vector<std::thread> ts;
            {
                std::lock_guard lock(m_);
                ts.swap(threads_);
            }
            if (ts.empty())
                return;
            for (auto &t : ts)
                t.join();
        }
    }

private:
    std::mutex m_;
    std::vector<std::thread> threads_;
};

// A runtime that records what it is sent: in-process requests answered by a scripted
// reply, and dispatches (from any thread) that a test can wait for, answered by onDispatch
// when set. With acceptsWindows it takes a window's sink, and deliver() calls it as the core would.
class FakeClient final : public StubClient {
public:
    std::vector<std::string> requests; // dispatchInproc, in order
    std::function<std::string(const std::string &)> reply = [](const std::string &) {
        return std::string(R"({"ok":true,"data":null})");
    };
    std::function<std::optional<std::string>(const std::string &appId, const std::string &req)> onDispatch;
    bool acceptsWindows = false;

    std::optional<std::string> dispatch(const std::string &appId, const std::string &req) override {
        {
            std::lock_guard lock(m_);
            dispatched_.emplace_back(appId, req);
            cv_.notify_all();
        }
        return onDispatch ? onDispatch(appId, req) : std::nullopt;
    }
    std::string dispatchInproc(const std::string &r) override {
        requests.push_back(r);
        return reply(r);
    }
    bool openWindow(const std::string &, WindowSinkFn sink, void *ctx) override {
        if (!acceptsWindows)
            return false;
        std::lock_guard lock(sinkMutex_);
        sink_ = sink;
        sinkCtx_ = ctx;
        return true;
    }
    void closeWindow() override {
        std::lock_guard lock(sinkMutex_);
        sink_ = nullptr;
        sinkCtx_ = nullptr;
    }
    bool attached() {
        std::lock_guard lock(sinkMutex_);
        return sink_ != nullptr;
    }
    // Calls the attached sink on this thread; false when none is attached.
    bool deliver(const std::string &event) {
        std::lock_guard lock(sinkMutex_);
        if (sink_ == nullptr)
            return false;
        sink_(sinkCtx_, event.c_str());
        return true;
    }
    // The dispatched requests so far, in order.
    std::vector<std::string> dispatchedRequests() {
        std::lock_guard lock(m_);
        std::vector<std::string> out;
        for (const auto &d : dispatched_)
            out.push_back(d.second);
        return out;
    }
    // Waits generously until n dispatches came; all of them as (app id, request).
    std::vector<std::pair<std::string, std::string>> waitDispatched(size_t n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return dispatched_.size() >= n; });
        return dispatched_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> dispatched_;
    std::mutex sinkMutex_; // held across a delivery, so closeWindow waits for it as the core does
    WindowSinkFn sink_ = nullptr;
    void *sinkCtx_ = nullptr;
};

} // namespace tovra::host::testing
