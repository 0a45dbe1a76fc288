#include "Tovra/TovraWindow/renderer_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovra::host {
namespace {

struct Sinks {
    std::vector<bool> calls;
    RendererLifecycle::Sink sink() {
        return [this](bool v) { calls.push_back(v); };
    }
};

TEST(RendererLifecycle, PhaseChangesCallTheSinkOnlyAcrossStarted) {
    RendererLifecycle lc;
    Sinks s;
    lc.transition("never", RenderPhase::destroyed); // nothing at all
    EXPECT_EQ(lc.phase("never"), RenderPhase::destroyed);
    lc.setVisibilitySink("a", s.sink());
    lc.transition("a", RenderPhase::created);
    EXPECT_TRUE(s.calls.empty());
    lc.transition("a", RenderPhase::started);
    lc.transition("a", RenderPhase::paused);
    lc.transition("a", RenderPhase::paused);
    lc.transition("a", RenderPhase::started);
    EXPECT_EQ(s.calls, (std::vector<bool>{true, false, true}));

    lc.bumpPaint("a");
    lc.transition("a", RenderPhase::destroyed); // reports false through the sink it removes
    EXPECT_EQ(s.calls.back(), false);
    EXPECT_EQ(lc.paintCount("a"), 0);
    lc.transition("a", RenderPhase::started); // no sink any more
    EXPECT_EQ(s.calls.size(), 4u);
}

TEST(RendererLifecycle, PhaseNamesAreExact) {
    EXPECT_EQ(renderPhaseFrom("started"), RenderPhase::started);
    EXPECT_EQ(renderPhaseFrom("Started"), std::nullopt);
    EXPECT_EQ(renderPhaseFrom(""), std::nullopt);
    EXPECT_EQ(renderPhaseName(RenderPhase::paused), "paused");
}

// A clock of the test's own: the waits look at it, the test moves it and pokes the waiter.
struct FakeClock {
    std::atomic<double> t{1000};
    RendererLifecycle::Clock fn() {
        return [this] { return t.load(); };
    }
};

TEST(RendererLifecycle, ReadyWhenQuietLongEnough) {
    FakeClock clock;
    RendererLifecycle lc(clock.fn());
    lc.bumpPaint("a");
    clock.t = 1000.5;
    EXPECT_TRUE(lc.awaitReadyBlocking("a", 0.12, 5)); // quiet for 0.5 s already
    EXPECT_FALSE(lc.awaitReadyBlocking("never", 0.12, 0));
    EXPECT_TRUE(lc.awaitReadyBlocking("a", 0.12, -1)); // no time: whether it painted
}

TEST(RendererLifecycle, PaintsDuringTheWaitHoldItUntilTheDeadline) {
    FakeClock clock;
    RendererLifecycle lc(clock.fn());
    lc.bumpPaint("a");
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = lc.awaitReadyBlocking("a", 0.12, 1.0) ? 1 : 0; });
    // A paint every 0.05 s of the test's clock: never quiet for 0.12 s.
    for (int i = 0; i < 25 && answer < 0; ++i) {
        clock.t = clock.t + 0.05;
        lc.bumpPaint("a");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (answer < 0) {
        clock.t = clock.t + 0.05;
        lc.poke();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waiter.join();
    EXPECT_EQ(answer, 1); // at the deadline: it painted
}

TEST(RendererLifecycle, APaintWakesAWaiterThatHadNothing) {
    RendererLifecycle lc; // the real clock: the wait ends on the paint, not by time
    std::atomic<bool> done{false};
    bool ready = false;
    std::thread waiter([&] {
        ready = lc.awaitReadyBlocking("a", 0.01, 60);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lc.bumpPaint("a");
    waiter.join();
    EXPECT_TRUE(ready);
}

TEST(RendererLifecycle, AfterARestartOnlyANewPaintMakesItReady) {
    RendererLifecycle lc; // the real clock: the wait ends on the paint, not by time
    lc.bumpPaint("a");
    EXPECT_TRUE(lc.awaitReadyBlocking("a", 0, 0));
    lc.restartPaints("a");
    EXPECT_EQ(lc.paintCount("a"), 0);
    EXPECT_FALSE(lc.awaitReadyBlocking("a", 0, 0)) << "the page going away painted, not the new one";
    std::thread painter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lc.bumpPaint("a");
    });
    EXPECT_TRUE(lc.awaitReadyBlocking("a", 0.01, 60));
    painter.join();
}

TEST(RendererLifecycle, NeverPaintedAnswersFalseAtTheDeadline) {
    FakeClock clock;
    RendererLifecycle lc(clock.fn());
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = lc.awaitReadyBlocking("a", 0.12, 2) ? 1 : 0; });
    while (answer < 0) {
        clock.t = clock.t + 0.5;
        lc.poke();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waiter.join();
    EXPECT_EQ(answer, 0);
}

} // namespace
} // namespace tovra::host
