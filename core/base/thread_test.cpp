#include "core/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

using namespace tovra;

namespace {

struct StackInfo {
    size_t stack = 0;
    size_t guard = 0;
};

StackInfo currentStack() {
    StackInfo info;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &info.stack);
        pthread_attr_getguardsize(&attr, &info.guard);
        pthread_attr_destroy(&attr);
    }
    return info;
}

} // namespace

TEST(Thread, HonoursStackAndGuardSizes) {
    struct Case {
        size_t stack, guard;
    } cases[] = {{16u << 20, 0}, {8u << 20, 4096}, {2u << 20, 0}, {1, 0}};
    for (const Case &c : cases) {
        StackInfo seen;
        auto t = spawnThread(c.stack, [&] { seen = currentStack(); }, c.guard);
        ASSERT_TRUE(t);
        t->join();
        // glibc may hand out a cached stack that is somewhat larger, never a smaller one.
        EXPECT_GE(seen.stack, c.stack);
        EXPECT_GE(seen.stack, static_cast<size_t>(PTHREAD_STACK_MIN));
        if (c.guard)
            EXPECT_EQ(seen.guard, c.guard);
        else
            EXPECT_GT(seen.guard, 0u); // the default guard stays
    }
}

TEST(Thread, MoveJoinDetachAndDestructorJoin) {
    std::atomic<int> ran{0};
    {
        auto t = spawnThread(1 << 20, [&] { ++ran; });
        ASSERT_TRUE(t);
        Thread a = std::move(*t);
        EXPECT_FALSE(t->joinable());
        EXPECT_TRUE(a.joinable());
        Thread b;
        EXPECT_FALSE(b.joinable());
        b = std::move(a);
        EXPECT_TRUE(b.joinable());
        // b's destructor joins.
    }
    EXPECT_EQ(ran.load(), 1);

    std::atomic<bool> done{false};
    auto d = spawnThread(1 << 20, [&] { done = true; });
    ASSERT_TRUE(d);
    d->detach();
    EXPECT_FALSE(d->joinable());
    while (!done)
        std::this_thread::yield();

    // Assigning over a running thread joins it first.
    Thread slot = std::move(*spawnThread(1 << 20, [&] { ++ran; }));
    slot = std::move(*spawnThread(1 << 20, [&] { ++ran; }));
    EXPECT_GE(ran.load(), 2);
    slot.join();
    EXPECT_EQ(ran.load(), 3);
}

TEST(Thread, ImpossibleStackFails) {
    auto t = spawnThread(SIZE_MAX / 2, [] {});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), Error::ThreadSpawnFailed);
}
