// Threads with a chosen stack size (std::thread cannot choose one). The JavaScript engine
// checks its recursion against the real stack, so the sizes the callers pick matter.
#pragma once

#include "core/base/error.h"

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace tovra {

class Thread {
public:
    Thread() = default;
    Thread(Thread &&other) noexcept;
    // A joinable thread being replaced is joined first.
    Thread &operator=(Thread &&other) noexcept;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    // Joins a thread that is still joinable.
    ~Thread();

    bool joinable() const { return joinable_; }
    void join();
    void detach();

private:
    friend Result<Thread> spawnThread(size_t stackBytes, std::function<void()> body, size_t guardBytes);

    pthread_t handle_{};
    bool joinable_ = false;
};

// Runs body on a new thread with a stack of stackBytes (rounded up to whole pages and to the
// system minimum) and a guard area of guardBytes (0: the system's default guard). An exception
// escaping body ends the process, as with std::thread. Error: ThreadSpawnFailed.
Result<Thread> spawnThread(size_t stackBytes, std::function<void()> body, size_t guardBytes = 0);

} // namespace tovra
