#include "Tovra/Runtime/scheduler_arm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace tovra::host {
namespace {

using namespace std::chrono_literals;

TEST(SchedulerArm, DelayIsClampedToFiveMinutes) {
    const int64_t now = 1'700'000'000'000;
    struct Case {
        int64_t next;
        double delay;
    } cases[] = {
        {now - 2000, 0}, {now + 600'000, 300}, {0, 300}, {-5, 300}, {now + 1500, 1.5}, {now, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(SchedulerArm::delaySeconds(c.next, now), c.delay) << c.next;
}

// A core whose first job is already due, and nothing after it.
struct FakeCore {
    std::mutex m;
    std::condition_variable cv;
    int ticks = 0;
    int64_t next = 1; // due long ago
    SchedulerCore core() {
        return {[this] {
                    std::lock_guard lock(m);
                    return next;
                },
                [this] {
                    std::lock_guard lock(m);
                    ++ticks;
                    next = 0;
                    cv.notify_all();
                }};
    }
    bool waitTicks(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 60s, [&] { return ticks >= n; });
    }
};

TEST(SchedulerArm, ADueJobTicksAtOnceThenTheArmWaitsTheLongestDelay) {
    FakeCore fake;
    SchedulerArm arm(fake.core(), "t", [] { return int64_t(1'000'000); });
    ASSERT_TRUE(fake.waitTicks(1));
    // After the tick the core reports nothing: the arm sets itself for five minutes.
    for (int i = 0; i < 600 && arm.lastDelaySeconds() != 300; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_DOUBLE_EQ(arm.lastDelaySeconds(), 300);
    {
        std::lock_guard lock(fake.m);
        fake.next = 1; // a new job became due: a re-arm runs it without waiting
    }
    arm.arm();
    EXPECT_TRUE(fake.waitTicks(2));
}

TEST(SchedulerArm, StopWaitsForARunningTickAndNothingRunsAfterIt) {
    std::atomic<bool> inTick{false}, release{false};
    std::atomic<int> ticks{0};
    auto arm = std::make_unique<SchedulerArm>(
        SchedulerCore{[] { return int64_t(1); },
                      [&] {
                          inTick = true;
                          while (!release)
                              std::this_thread::sleep_for(1ms);
                          ++ticks;
                      }},
        "t");
    while (!inTick)
        std::this_thread::sleep_for(1ms);
    std::thread stopper([&] { arm->stop(); });
    std::this_thread::sleep_for(20ms);
    release = true;
    stopper.join(); // returned only after the tick finished
    int after = ticks.load();
    EXPECT_GE(after, 1);
    arm->arm(); // a stopped arm never schedules again
    arm.reset();
    EXPECT_EQ(ticks.load(), after);
}

} // namespace
} // namespace tovra::host
