#include "core/base/in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovra;
using namespace std::chrono_literals;

namespace {

auto in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

constexpr size_t kLarge = size_t(15) << 20;

} // namespace

// Outside a request being answered, and for small replies, nothing is counted or waited for.
TEST(InFlight, OnlyLargeRepliesOfARequestCount) {
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(in_flight::take(kLarge, in(0ms))); // no scope
    in_flight::Scope scope;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(in_flight::take(in_flight::kCountedFrom, in(0ms)));
}

// Large replies of other threads fill the budget: a further one waits until one is given
// back, or fails at its deadline; a thread holding some already never waits for more.
TEST(InFlight, LargeRepliesWaitForRoomAndAreGivenBack) {
    size_t fit = in_flight::kBudget / kLarge;
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    for (size_t i = 0; i < fit; ++i)
        holders.emplace_back([&] {
            in_flight::Scope scope;
            EXPECT_TRUE(in_flight::take(kLarge, in(5000ms)));
            holding.fetch_add(1);
            while (!release.load())
                std::this_thread::sleep_for(1ms);
        }); // the scope's end gives back
    while (holding.load() < int(fit))
        std::this_thread::sleep_for(1ms);
    {
        in_flight::Scope scope;
        EXPECT_FALSE(in_flight::take(kLarge, in(50ms)));
        std::thread late([&] {
            std::this_thread::sleep_for(50ms);
            release = true;
        });
        EXPECT_TRUE(in_flight::take(kLarge, in(10000ms)));
        EXPECT_TRUE(in_flight::take(kLarge, in(0ms))); // held already: no wait
        late.join();
        in_flight::giveBack();
    }
    for (auto &t : holders)
        t.join();
    // Everything was given back: the whole budget is free again.
    in_flight::Scope scope;
    for (size_t i = 0; i < fit; ++i) {
        std::thread t([] {
            in_flight::Scope inner;
            EXPECT_TRUE(in_flight::take(kLarge, in(0ms)));
        });
        t.join();
    }
}
