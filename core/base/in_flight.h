// Large replies in flight across the process. A reply's text is copied several times on its
// way out (serialised, converted, wrapped, encoded): calls answering near the largest result
// at once would each hold all of those copies. A thread answering a request (inside a Scope)
// takes the bytes of a large reply from one budget before making its copies, waiting while
// others hold it, and gives them back once its frame is encoded.
#pragma once

#include <chrono>
#include <cstddef>

namespace tovra::in_flight {

// Replies up to this size are not counted.
inline constexpr size_t kCountedFrom = size_t(256) << 10;
// Bytes of large replies held at once; one reply of the largest size always fits.
inline constexpr size_t kBudget = size_t(64) << 20;

// On a thread inside a Scope: takes n bytes (n above kCountedFrom) for the reply being made,
// waiting until they are free (unless the thread holds some already); false when the
// deadline passed first. Outside a Scope, and for
// small replies: true at once, nothing taken.
bool take(size_t n, std::chrono::steady_clock::time_point deadline);
// Gives back what the calling thread took.
void giveBack();

// A request being answered on this thread: what it took is given back at the end at the
// latest, and the allocator then returns the freed copies to the system.
// Asks the allocator to give freed memory back to the system. Nothing under a sanitizer, whose
// allocator stands in for the C library's (whose trim would walk an arena never set up).
void trimAllocator();

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace tovra::in_flight
