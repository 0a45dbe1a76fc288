#include "Tovra/Runtime/watchdog.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace tovra::host {
namespace {

// A main thread that can be blocked: pings wait in its queue until it runs again.
struct FakeMain {
    double clock = 100;
    bool blocked = false;
    std::deque<std::function<void()>> queue;
    MainThreadWatchdog::Deps deps() {
        return {[this] { return clock; },
                [this](std::function<void()> f) {
                    queue.push_back(std::move(f));
                    if (!blocked)
                        drain();
                },
                [](double) {}};
    }
    void drain() {
        while (!queue.empty()) {
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
        }
    }
};

TEST(Watchdog, OneReportPerStallAndOneRecovery) {
    struct Case {
        double blockSeconds;
        int anr;
    } cases[] = {{12, 1}, {4.5, 0}, {5.0, 1}};
    for (const Case &c : cases) {
        testing::LogCapture log;
        FakeMain main;
        MainThreadWatchdog dog(main.deps());
        dog.step(); // answered at once
        main.blocked = true;
        double start = main.clock;
        for (double t = 0.5; t <= c.blockSeconds + 1e-9; t += 0.5) {
            main.clock = start + t;
            if (std::fmod(t, 1.0) == 0)
                dog.step();
        }
        main.clock = start + c.blockSeconds;
        dog.step();
        main.blocked = false;
        main.drain();
        EXPECT_EQ(log.count("[watchdog] ANR: main-thread stalled"), c.anr) << c.blockSeconds;
        EXPECT_EQ(log.count("[watchdog] main-thread RECOVERED"), c.anr) << c.blockSeconds;
        for (const auto &line : log.lines())
            if (line.find("ANR") != std::string::npos)
                EXPECT_NE(line.find("stalled 5.0s"), std::string::npos) << line;
    }
}

TEST(HostLog, ATextWithPercentSignsStaysVerbatim) {
    testing::LogCapture log;
    hostLog("100% done %d %@");
    EXPECT_EQ(log.lines().back(), "100% done %d %@");
}

} // namespace
} // namespace tovra::host
