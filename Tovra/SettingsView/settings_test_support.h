// Helpers of the settings views' tests: a client that records every request with its channel
// and answers from a script (failing the test when called on the main thread), and workers
// that run the requests while the test thread drives its loop (TestLoop).
#pragma once

#include "Tovra/Runtime/test_support.h"
#include "Tovra/SettingsView/background_activity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::host::testing {

class RecordingClient final : public StubClient {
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
