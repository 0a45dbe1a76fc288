// What the store's headless tests share: a main queue the test thread drains, and the
// interface language fixed for a test.
#pragma once

#include "Tovra/Shell/l10n.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tovra::store::testing {

// Work posted from any thread, run on the test's thread by runUntil.
class TestMainQueue {
public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        cv_.notify_all();
    }
    // Runs posted work until done() holds; false after a generous limit.
    bool runUntil(const std::function<bool()> &done) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, limit, [&] { return !work_.empty(); }))
                return false;
            auto work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
};

inline void useLanguage(const std::string &lang) {
    host::L10nPlatform p;
    p.environmentLocale = [lang] { return std::optional<std::string>(lang); };
    p.storedPreference = [] { return std::optional<std::string>(); };
    p.storePreference = [](const std::string &) {};
    p.systemLanguage = [lang] { return lang; };
    p.setProcessLanguages = [](const std::vector<std::string> &) {};
    host::L10n::configure(p);
}

} // namespace tovra::store::testing
