#include "core/base/arena.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovra;

namespace {

std::vector<void *> fill(Arena &a) {
    std::vector<void *> blocks;
    for (size_t size : {100, 5000, 20000, 70000, 300})
        blocks.push_back(a.alloc(size));
    return blocks;
}

} // namespace

// The same work after a rewind lands in the same memory; nothing new is reserved.
TEST(Arena, RewindKeepsItsBlocksForTheSameWork) {
    Arena a;
    std::vector<void *> first = fill(a);
    size_t reserved = a.bytesReserved();
    a.rewind(size_t(1) << 20);
    EXPECT_EQ(a.bytesReserved(), reserved);
    EXPECT_EQ(fill(a), first);
    EXPECT_EQ(a.bytesReserved(), reserved);
    // More than the kept blocks hold takes new ones; a later round keeps them all.
    a.rewind(size_t(1) << 20);
    fill(a);
    char *big = static_cast<char *>(a.alloc(200000));
    big[199999] = 1;
    size_t grown = a.bytesReserved();
    EXPECT_GT(grown, reserved);
    a.rewind(size_t(1) << 20);
    fill(a);
    a.alloc(200000);
    EXPECT_EQ(a.bytesReserved(), grown);
}

TEST(Arena, RewindPastItsBoundGivesEverythingBack) {
    Arena a;
    fill(a);
    a.rewind(1000);
    EXPECT_EQ(a.bytesReserved(), 0u);
    // Still usable, and release drops the kept blocks too.
    fill(a);
    a.rewind(size_t(1) << 20);
    EXPECT_GT(a.bytesReserved(), 0u);
    a.release();
    EXPECT_EQ(a.bytesReserved(), 0u);
    EXPECT_NE(a.alloc(10), nullptr);
}
