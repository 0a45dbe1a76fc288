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
    EXPECT_EQ(log.systemLines().back(), "100% done %d %@");
}

// Each line reaches the core's log under its category and the system log with the category in
// front (a plain host line as it is).
TEST(HostLog, CategoriesReachTheCoreLogAndTheSystemLog) {
    testing::LogCapture log;
    struct Case {
        std::string_view category, line, scope, system;
    } cases[] = {
        {"", "[tray] plain", "host", "[tray] plain"},
        {"host", "[tray] named host", "host", "[tray] named host"},
        {"render", "pick app=a scope=default resolved=native", "render",
         "[render] pick app=a scope=default resolved=native"},
        {"locale", "web inject app=a locale=ja per-window=nil", "locale",
         "[locale] web inject app=a locale=ja per-window=nil"},
    };
    for (const Case &c : cases) {
        if (c.category.empty())
            hostLog(c.line);
        else
            hostLog(c.category, c.line);
        EXPECT_EQ(log.lines().back(), c.line);
        EXPECT_EQ(log.categoryOf(c.line), c.scope) << c.line;
        EXPECT_EQ(log.systemLines().back(), c.system);
    }
}

// The real destinations: the core's log takes the category as its scope; the system log
// (journal or syslog, whichever this machine has) takes the line without failing.
TEST(HostLog, TheRealDestinationsTakeALine) {
    useSystemLog();
    hostLog("render", "pick app=log.test scope=default resolved=native (a test line)");
    hostLog("[host-log-test] a plain test line");
}

} // namespace
} // namespace tovra::host
