// The timer that drives one runtime's scheduled jobs: it sleeps until the core's next fire
// time (at most five minutes), lets the core run what is due, and sets itself again.
#pragma once

#include "core/base/thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tovra::host {

// What an arm needs of its runtime; tests give a fake one.
struct SchedulerCore {
    std::function<int64_t()> nextFireMs; // 0 when nothing is scheduled
    std::function<void()> tick;
};
// Unix milliseconds.
using WallClock = std::function<int64_t()>;
int64_t systemNowMs();

class SchedulerArm {
public:
    static constexpr double kMaxDelaySeconds = 300;
    // Seconds until next, 0 to 300; 300 when nothing is scheduled.
    static double delaySeconds(int64_t nextFireMs, int64_t nowMs);

    // Drives the core handle through tovra_scheduler_next_fire and tovra_scheduler_tick.
    SchedulerArm(void *handle, std::string label);
    SchedulerArm(SchedulerCore core, std::string label, WallClock clock = systemNowMs);
    // Stops and waits for a tick in progress.
    ~SchedulerArm();
    SchedulerArm(const SchedulerArm &) = delete;
    SchedulerArm &operator=(const SchedulerArm &) = delete;

    const std::string &label() const { return label_; }
    // Takes a fresh next fire time; nothing once stopped.
    void arm();
    // No tick starts after this returns, and a running one has finished. Twice is harmless.
    void stop();
    // How long the pending deadline was set for (tests).
    double lastDelaySeconds() const;

private:
    void run();

    SchedulerCore core_;
    std::string label_;
    WallClock clock_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool rearmed_ = false;
    double lastDelay_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    Thread thread_;
};

} // namespace tovra::host
