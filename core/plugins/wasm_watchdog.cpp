#include "core/plugins/wasm_watchdog.h"

#include "core/base/thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <vector>

namespace tovra::plugins {

namespace {

// How long the thread stays awake after the last armed call, and how often it marks a call
// that is past its deadline again.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kRemark = std::chrono::milliseconds(5);
constexpr size_t kStack = size_t(256) << 10;

} // namespace

struct Watchdog::State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Slot *> slots; // guarded by mu
    // When the thread wakes next (Clock ticks; the maximum while it waits without a
    // deadline). Stored under mu before it takes its last look at the slots; read by arm().
    std::atomic<Clock::rep> wakeAt{0};
};

Result<Watchdog *> Watchdog::instance() {
    static std::mutex initMu;
    static Watchdog *made = nullptr;
    std::lock_guard lock(initMu);
    if (made != nullptr)
        return made;
    // Never freed: the thread serves every instance until the process ends.
    auto *w = new Watchdog;
    w->state_ = new State;
    auto thread = spawnThread(kStack, [w] { w->run(); });
    if (!thread) {
        delete w->state_;
        delete w;
        return fail(Error::ThreadSpawnFailed);
    }
    thread->detach();
    made = w;
    return made;
}

void Watchdog::add(Slot &slot) {
    std::lock_guard lock(state_->mu);
    state_->slots.push_back(&slot);
}

void Watchdog::remove(Slot &slot) {
    std::lock_guard lock(state_->mu);
    std::erase(state_->slots, &slot);
}

void Watchdog::arm(Slot &slot, Clock::duration bound) {
    Clock::time_point deadline = Clock::now() + bound;
    {
        std::lock_guard lock(slot.mu);
        slot.deadline = deadline;
        slot.expired = false;
    }
    // Either the thread's last look at the slots saw this deadline, or it had published when
    // it wakes before that look; then it is told when that is too late, and its lock keeps
    // the notification from arriving before it waits.
    if (deadline.time_since_epoch().count() < state_->wakeAt.load()) {
        std::lock_guard lock(state_->mu);
        state_->cv.notify_one();
    }
}

void Watchdog::disarm(Slot &slot) {
    std::lock_guard lock(slot.mu);
    slot.deadline = Clock::time_point{};
    slot.expired = false;
}

void Watchdog::run() {
    State &s = *state_;
    // Expires what is overdue; true when any slot is armed. `next` becomes the earliest time
    // worth waking for.
    auto scan = [&s](Clock::time_point now, Clock::time_point &next) {
        bool armed = false;
        for (Slot *slot : s.slots) {
            std::lock_guard lock(slot->mu);
            if (slot->deadline == Clock::time_point{})
                continue;
            armed = true;
            if (now >= slot->deadline) {
                slot->expired = true;
                slot->expire(slot->target);
                next = std::min(next, now + kRemark);
            } else {
                next = std::min(next, slot->deadline);
            }
        }
        return armed;
    };

    std::unique_lock lock(s.mu);
    Clock::time_point lastArmed = Clock::now();
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        if (scan(now, next))
            lastArmed = now;
        else if (now - lastArmed < kLinger)
            next = lastArmed + kLinger;
        s.wakeAt.store(next.time_since_epoch().count());
        Clock::time_point sooner = Clock::time_point::max();
        (void)scan(now, sooner);
        if (sooner < next)
            continue;
        if (next == Clock::time_point::max())
            s.cv.wait(lock);
        else
            s.cv.wait_until(lock, next);
    }
}

} // namespace tovra::plugins
