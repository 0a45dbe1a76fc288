// A wall-clock bound on WebAssembly calls. The instruction budget alone lets a runaway call
// hold its thread (normally the loop worker, and every tovra's request behind it) for as
// long as the interpreter takes to spend it; the watchdog expires a call that passes its
// deadline, and keeps expiring it until the caller disarms the slot, since the interpreter
// may overwrite one mark with its own decrement.
//
// One process-wide thread, started on first use. It sleeps without a deadline while no call
// has been armed for a while, so idle plugins cost no wake-ups, and arming a call costs no
// system call unless the thread would otherwise wake after the call's deadline.
//
// Threads: a slot is armed and disarmed by the thread that runs its calls; the watchdog
// expires it under the slot's lock, which that thread also takes around whatever it does
// to what `expire` touches.
#pragma once

#include "core/base/error.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace tovra::plugins {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        std::mutex mu;
        // Guarded by mu. Clock::time_point{} while not armed; expired once the watchdog has
        // expired the armed call.
        Clock::time_point deadline{};
        bool expired = false;
        void (*expire)(void *target) = nullptr;
        void *target = nullptr;
    };

    // The process's watchdog; ThreadSpawnFailed when its thread cannot start (the next call
    // tries again).
    static Result<Watchdog *> instance();

    void add(Slot &slot);
    // Once this returns the watchdog no longer touches the slot.
    void remove(Slot &slot);

    void arm(Slot &slot, Clock::duration bound);
    void disarm(Slot &slot);

private:
    Watchdog() = default;
    void run();

    struct State;
    State *state_ = nullptr;
};

} // namespace tovra::plugins
