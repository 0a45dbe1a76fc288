// A bump allocator whose memory lives until the arena dies. Each request gets one, so
// parsing and building replies never frees piecemeal. Not thread-safe: one owner thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovra {

class Arena {
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena() { release(); }

    // Never returns null: when the C heap is exhausted it throws std::bad_alloc, which the C
    // entries catch and turn into their failure value (OutOfMemory).
    void *alloc(size_t size, size_t align = alignof(std::max_align_t)) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t)(align - 1);
        if (cur_ == nullptr || p + size > reinterpret_cast<uintptr_t>(end_))
            return allocSlow(size, align);
        cur_ = reinterpret_cast<char *>(p + size);
        return reinterpret_cast<void *>(p);
    }

    template <class T> T *allocArray(size_t n) { return static_cast<T *>(alloc(n * sizeof(T), alignof(T))); }

    std::string_view copy(std::string_view s) {
        if (s.empty())
            return {};
        char *p = static_cast<char *>(alloc(s.size(), 1));
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    // Frees every block; the arena can be used again afterwards.
    void release();
    // Drops everything allocated but keeps the blocks for the allocations that follow, as
    // long as they hold at most `keepBytes` in all (else releases them): an arena a thread
    // reuses for the same work then touches no fresh memory.
    void rewind(size_t keepBytes);
    size_t bytesReserved() const { return reserved_; }

private:
    void *allocSlow(size_t size, size_t align);

    struct Block {
        Block *next;
        size_t size;
    };
    Block *blocks_ = nullptr;
    Block *spare_ = nullptr; // kept by rewind, in the order they were first taken
    char *cur_ = nullptr;
    char *end_ = nullptr;
    size_t reserved_ = 0;
    size_t nextSize_ = 4096;
};

} // namespace tovra
