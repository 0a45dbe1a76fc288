// Long-lived threads with a chosen stack size that run a caller's work while the caller waits.
// The pool starts empty, adds a thread when every thread is busy (up to its bound; beyond it
// callers queue, first come first served) and lets threads above its kept count end after an
// idle spell. Its state is guarded by one mutex; the threads hold it alive, so dropping the
// pool never leaves them reaching freed memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tovra::host {

class WaitingPool {
public:
    struct Limits {
        size_t stackBytes = size_t(8) << 20;
        size_t maxThreads = 16;
        size_t keptThreads = 2;
        std::chrono::milliseconds idleEnd{30'000};
    };
    explicit WaitingPool(Limits limits);
    // Ends the idle threads and waits until every thread has ended; no call may be running or
    // queued.
    ~WaitingPool();
    WaitingPool(const WaitingPool &) = delete;
    WaitingPool &operator=(const WaitingPool &) = delete;

    // Runs work on a pool thread and returns once it has run. From one of this pool's own
    // threads it runs inline (that stack is already deep, and waiting on a sibling could
    // exhaust the bound). False, with work not run, when no thread exists and none can start.
    bool run(const std::function<void()> &work);
    // Queues work for a pool thread and returns at once; a run() it makes there runs inline.
    // False, with work not queued, when no thread exists and none can start.
    bool post(std::function<void()> work);

    size_t threadCount() const;
    // Calls queued and not yet taken by a thread.
    size_t queuedCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tovra::host
