// The settings views' tests: a fake runtime client that records every envelope it is sent and
// answers by action through a table the test fills, and that fails the test when it is called
// on the main thread (the views' requests block, so they belong on background threads).
#pragma once

#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/test_support.h"
#include "core/base/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::host::testing {

class FakeSettingsClient final : public StubClient {
public:
    struct Sent {
        std::string appId; // "" for the verb dispatch
        std::string envelope;
        std::string action;
    };
    // An answer for an action: the reply text, or none (no reply). Given the request envelope.
    using Answer = std::function<std::optional<std::string>(const std::string &envelope)>;

    void on(const std::string &action, Answer a) {
        std::lock_guard lock(m_);
        answers_[action] = std::move(a);
    }
    // The same reply every time: {"id":"x","ok":true,"data":<data>}.
    void data(const std::string &action, const std::string &dataJson) {
        on(action, [dataJson](const std::string &) { return R"({"id":"x","ok":true,"data":)" + dataJson + "}"; });
    }
    std::vector<Sent> sent() {
        std::lock_guard lock(m_);
        return sent_;
    }
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const Sent &s : sent())
            out.push_back(s.action);
        return out;
    }
    void clear() {
        std::lock_guard lock(m_);
        sent_.clear();
    }
    // Waits generously until the test's condition on what was sent holds.
    bool waitFor(const std::function<bool(const std::vector<Sent> &)> &done,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return done(sent_); });
    }
    int mainThreadCalls() {
        std::lock_guard lock(m_);
        return mainThreadCalls_;
    }

    std::optional<std::string> dispatch(const std::string &appId, const std::string &requestJson) override {
        return answer(appId, requestJson);
    }
    std::string dispatchInproc(const std::string &request) override {
        return answer("", request).value_or(R"({"ok":false,"error":{"code":"INTERNAL","message":"dispatch failed"}})");
    }
    std::optional<std::string> snapshot;
    std::optional<std::string> stateSnapshot() override {
        noteThread();
        std::lock_guard lock(m_);
        return snapshot;
    }

private:
    void noteThread() {
        if (!isMainThread())
            return;
        {
            std::lock_guard lock(m_);
            ++mainThreadCalls_;
        }
        ADD_FAILURE() << "a runtime request on the main thread";
    }
    std::optional<std::string> answer(const std::string &appId, const std::string &envelope) {
        noteThread();
        Arena a;
        auto v = json::parse(a, envelope);
        std::string action = v && v->isObject() ? std::string(v->stringOr("action", "")) : "";
        Answer ans;
        {
            std::lock_guard lock(m_);
            sent_.push_back({appId, envelope, action});
            cv_.notify_all();
            if (auto it = answers_.find(action); it != answers_.end())
                ans = it->second;
        }
        return ans ? ans(envelope) : std::nullopt;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Answer> answers_;
    std::vector<Sent> sent_;
    int mainThreadCalls_ = 0;
};

// The pool, the main queue and the timers of a form, for tests: background work runs on real
// threads (joined at the end), main-thread work waits until the test's thread pumps it, and
// time passes only when the test advances the fake clock.
class TestPlatform {
public:
    ~TestPlatform() { joinAll(); }
    template <class Platform>
    Platform make() {
        Platform p;
        p.background = [this](std::function<void()> fn) { workers_.run(std::move(fn)); };
        p.toMain = [this](std::function<void()> fn) { main_.post(std::move(fn)); };
        if constexpr (requires { p.after; })
            p.after = [this](double seconds, std::function<void()> fn) -> std::function<void()> {
                auto t = std::make_shared<Timer>(Timer{now_ + seconds, std::move(fn), false});
                timers_.push_back(t);
                return [t] { t->cancelled = true; };
            };
        return p;
    }
    // Runs queued main-thread work until done() holds (generous limit); answers done().
    bool pumpUntil(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return main_.runUntil(done, limit);
    }
    // Runs what is queued for the main thread now, without waiting.
    void pump() { main_.runPending(); }
    // Moves the fake clock on, firing due timers on this (the main) thread in time order.
    void advance(double seconds) {
        double until = now_ + seconds;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (auto &t : timers_)
                if (!t->fired && !t->cancelled && t->due <= until && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            now_ = next->due;
            next->fired = true;
            next->fn();
        }
        now_ = until;
    }
    int pendingTimers() const {
        int n = 0;
        for (auto &t : timers_)
            n += !t->fired && !t->cancelled;
        return n;
    }
    void joinAll() { workers_.joinAll(); }

private:
    struct Timer {
        double due;
        std::function<void()> fn;
        bool cancelled;
        bool fired = false;
    };
    TestLoop main_;
    TestWorkers workers_;
    std::vector<std::shared_ptr<Timer>> timers_;
    double now_ = 0;
};

} // namespace tovra::host::testing
