// The headless host's scheduler timer: one thread that sleeps until the core's next fire
// time and ticks. The delay is clamped to 0..300 s (300 s when nothing is due) and to at most
// one second, since this host hears no "host.scheduler.rearm" when an install or a window
// attach brings a job forward; at least 50 ms, so rows that stay overdue (a claim that keeps
// failing, say on a database another process holds) cannot spin it.
#pragma once

#include "core/tovra.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tovra::host {

inline std::chrono::milliseconds schedulerDelay(int64_t nextFireMs, int64_t nowMs) {
    constexpr int64_t kMaxMs = 300'000, kPollMs = 1000, kFloorMs = 50;
    int64_t delay = nextFireMs == 0 ? kMaxMs : std::clamp<int64_t>(nextFireMs - nowMs, 0, kMaxMs);
    return std::chrono::milliseconds(std::clamp<int64_t>(delay, kFloorMs, kPollMs));
}

class SchedulerTimer {
public:
    explicit SchedulerTimer(void *core) : core_(core), thread_([this] { run(); }) {}
    // Stops and joins; must happen before tovra_close.
    ~SchedulerTimer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    SchedulerTimer(const SchedulerTimer &) = delete;
    SchedulerTimer &operator=(const SchedulerTimer &) = delete;

private:
    static int64_t nowMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            lock.unlock();
            auto delay = schedulerDelay(tovra_scheduler_next_fire(core_), nowMs());
            lock.lock();
            if (wake_.wait_for(lock, delay, [&] { return stop_; }))
                break;
            lock.unlock();
            tovra_scheduler_tick(core_);
            lock.lock();
        }
    }

    void *core_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace tovra::host
