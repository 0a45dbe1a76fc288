#include "Tovra/Runtime/scheduler_arm.h"

#include "Tovra/Runtime/host_log.h"
#include "core/tovra.h"

#include <algorithm>

namespace tovra::host {

int64_t systemNowMs() {
    using namespace std::chrono;
    return static_cast<int64_t>(duration<double>(system_clock::now().time_since_epoch()).count() * 1000);
}

double SchedulerArm::delaySeconds(int64_t nextFireMs, int64_t nowMs) {
    if (nextFireMs < 1)
        return kMaxDelaySeconds;
    return std::clamp(static_cast<double>(nextFireMs - nowMs) / 1000.0, 0.0, kMaxDelaySeconds);
}

SchedulerArm::SchedulerArm(void *handle, std::string label)
    : SchedulerArm(SchedulerCore{[handle] { return tovra_scheduler_next_fire(handle); },
                                 [handle] { tovra_scheduler_tick(handle); }},
                   std::move(label)) {}

SchedulerArm::SchedulerArm(SchedulerCore core, std::string label, WallClock clock)
    : core_(std::move(core)), label_(std::move(label)), clock_(std::move(clock)) {
    arm();
    auto t = spawnThread(256 * 1024, [this] { run(); });
    if (t)
        thread_ = std::move(*t);
    else
        hostLog("[scheduler] " + label_ + ": no timer thread; jobs wait for the next start");
}

SchedulerArm::~SchedulerArm() { stop(); }

void SchedulerArm::arm() {
    std::lock_guard lock(lock_);
    if (stopped_)
        return;
    int64_t now = clock_();
    int64_t next = core_.nextFireMs();
    lastDelay_ = delaySeconds(next, now);
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(lastDelay_));
    rearmed_ = true;
    wake_.notify_all();
}

double SchedulerArm::lastDelaySeconds() const {
    std::lock_guard lock(lock_);
    return lastDelay_;
}

void SchedulerArm::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void SchedulerArm::run() {
    std::unique_lock lock(lock_);
    while (!stopped_) {
        rearmed_ = false;
        auto deadline = deadline_;
        if (wake_.wait_until(lock, deadline, [&] { return stopped_ || rearmed_; }))
            continue;
        lock.unlock();
        core_.tick();
        arm();
        lock.lock();
    }
}

} // namespace tovra::host
