#include "core/base/in_flight.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tovra::in_flight {

namespace {

struct Budget {
    std::mutex mu;
    std::condition_variable freed;
    size_t held = 0;
};
Budget &budget() {
    static Budget *b = new Budget; // never destroyed: threads may outlive static teardown
    return *b;
}

thread_local int tScopes = 0;
thread_local size_t tHeld = 0;
thread_local bool tTook = false; // during the outermost scope

} // namespace

bool take(size_t n, std::chrono::steady_clock::time_point deadline) {
    if (tScopes == 0 || n <= kCountedFrom)
        return true;
    n = std::min(n, kBudget);
    Budget &b = budget();
    std::unique_lock lock(b.mu);
    // A thread holding bytes already never waits for more: threads each waiting for a second
    // share would wait on one another.
    if (tHeld == 0 && !b.freed.wait_until(lock, deadline, [&] { return b.held + n <= kBudget; }))
        return false;
    b.held += n;
    tHeld += n;
    tTook = true;
    return true;
}

void giveBack() {
    if (tHeld == 0)
        return;
    Budget &b = budget();
    {
        std::lock_guard lock(b.mu);
        b.held -= tHeld;
    }
    tHeld = 0;
    b.freed.notify_all();
}

void trimAllocator() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::malloc_trim(0);
#endif
}

Scope::Scope() { ++tScopes; }

Scope::~Scope() {
    if (--tScopes > 0)
        return;
    giveBack();
    // The copies of a large reply came from this thread's arena of the allocator, which keeps
    // what was freed unless told.
    if (std::exchange(tTook, false))
        trimAllocator();
}

} // namespace tovra::in_flight
