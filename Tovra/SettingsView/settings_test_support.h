// Helpers of the settings views' tests: a client that records every request with its channel
// and answers from a script (failing the test when called on the main thread), and a main
// loop the test thread drives while workers run the requests.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/SettingsView/background_activity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::host::testing {

class RecordingClient final : public TovraClient {
public:
    struct Call {
        std::string channel; // "dispatch" or "inproc"
        std::string appId;
        std::string request;
    };
    // Answers a request; none makes dispatch return nothing (inproc then answers "").
    using Script = std::function<std::optional<std::string>(const Call &)>;

    explicit RecordingClient(Script script, std::thread::id mainThread = std::this_thread::get_id())
        : script_(std::move(script)), main_(mainThread) {}

    std::optional<std::string> dispatch(const std::string &appId, const std::string &requestJson) override {
        return record({"dispatch", appId, requestJson});
    }
    std::string dispatchInproc(const std::string &request) override {
        return record({"inproc", "", request}).value_or("");
    }
    bool openWindow(const std::string &, WindowSinkFn, void *) override { return false; }
    void closeWindow() override {}
    bool stateMutate(const std::string &, const std::string &, bool) override { return false; }
    bool stateBootstrapNamespace(const std::string &, const std::string &) override { return false; }
    std::optional<std::string> dispatchHandler(const std::string &, const std::string &,
                                               const std::optional<std::string> &) override {
        return std::nullopt;
    }
    std::optional<std::string> stateSnapshot() override { return std::nullopt; }

    std::vector<Call> calls() {
        std::lock_guard lock(m_);
        return calls_;
    }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const Call &c : calls())
            out.push_back(c.request);
        return out;
    }
    int onMainThread() {
        std::lock_guard lock(m_);
        return onMain_;
    }
    // Holds every answer until release() (tests of ordering).
    void hold() {
        std::lock_guard lock(m_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(m_);
        held_ = false;
        cv_.notify_all();
    }
    // Waits until n requests have arrived.
    bool waitCalls(size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
    }

private:
    std::optional<std::string> record(Call c) {
        std::unique_lock lock(m_);
        if (std::this_thread::get_id() == main_) {
            ++onMain_;
            ADD_FAILURE() << "client called on the main thread: " << c.request;
        }
        calls_.push_back(c);
        cv_.notify_all();
        cv_.wait(lock, [&] { return !held_; });
        lock.unlock();
        return script_(c);
    }

    Script script_;
    std::thread::id main_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
    int onMain_ = 0;
    bool held_ = false;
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

// A background that runs each task on a thread of its own, joined by the destructor.
class TestWorkers {
public:
    ~TestWorkers() {
        std::vector<std::thread> ts;
        {
            std::lock_guard lock(m_);
            ts.swap(threads_);
        }
        for (auto &t : ts)
            t.join();
    }
    void run(std::function<void()> t) {
        std::lock_guard lock(m_);
        threads_.emplace_back(std::move(t));
    }

private:
    std::mutex m_;
    std::vector<std::thread> threads_;
};

} // namespace tovra::host::testing
