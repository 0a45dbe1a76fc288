#include "core/api/loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace tovra;
using namespace tovra::api;

namespace {

Loop::Handlers echoHandlers(std::atomic<int> *events = nullptr, const Loop **seenOnWorker = nullptr) {
    Loop::Handlers h;
    h.bridge = [](Arena &, uint64_t window, std::string_view appId, std::string_view text) -> Result<std::string> {
        return std::string(appId) + "/" + std::to_string(window) + "/" + std::string(text);
    };
    h.envelope = [](Arena &, std::string_view text) -> Result<std::string> { return "env:" + std::string(text); };
    h.event = [events](const PluginEvent &e) {
        if (events)
            events->fetch_add(1);
    };
    return h;
}

} // namespace

TEST(Loop, RequestsRunOnTheCallerUntilTheWorkerStarts) {
    Loop loop(echoHandlers());
    Arena a;
    EXPECT_EQ(*loop.runBridge(a, 3, "app", "req"), "app/3/req");
    EXPECT_EQ(*loop.runEnvelope(a, "x"), "env:x");
    EXPECT_FALSE(loop.workerStarted());
}

TEST(Loop, ConcurrentCallersEachGetTheirOwnReply) {
    Loop loop(echoHandlers());
    ASSERT_TRUE(loop.start());
    constexpr int kThreads = 8, kEach = 1000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Arena a;
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                auto r = loop.runBridge(a, uint64_t(t), "app", text);
                if (!r || *r != "app/" + std::to_string(t) + "/" + text)
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    loop.close();
}

TEST(Loop, EventsWaitInTheRingUntilTheWorkerRuns) {
    std::atomic<int> events{0};
    Loop loop(echoHandlers(&events));
    // Events take at most their share of the ring; the rest stays for requests.
    for (size_t i = 0; i < Loop::kMaxQueuedEvents; ++i)
        ASSERT_TRUE(loop.tryEnqueue({"e", "", "", ""}));
    auto full = loop.tryEnqueue({"e", "", "", ""});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), Error::Full);
    EXPECT_EQ(events.load(), 0);
    ASSERT_TRUE(loop.start());
    Arena a;
    // A request is answered whatever events wait, and every queued event still runs.
    EXPECT_TRUE(loop.runEnvelope(a, "after"));
    for (int i = 0; i < 1000 && events.load() < int(Loop::kMaxQueuedEvents); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(events.load(), int(Loop::kMaxQueuedEvents));
    // Once run, their room is free again.
    EXPECT_TRUE(loop.tryEnqueue({"e", "", "", ""}));
    EXPECT_TRUE(loop.runEnvelope(a, "after"));
    loop.close();
    EXPECT_EQ(events.load(), int(Loop::kMaxQueuedEvents) + 1);
    auto closed = loop.tryEnqueue({"e", "", "", ""});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), Error::Closed);
}

// Nobody waits for an event: a request that arrives while events wait runs after the event
// running then, not after every event queued before it; the events run once requests pause.
TEST(Loop, ARequestDoesNotWaitBehindQueuedEvents) {
    std::atomic<int> events{0};
    std::mutex m;
    std::condition_variable cv;
    bool firstRunning = false, release = false;
    Loop::Handlers h = echoHandlers();
    h.event = [&](const PluginEvent &) {
        std::unique_lock lock(m);
        if (!firstRunning) {
            firstRunning = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        events.fetch_add(1);
    };
    std::atomic<int> eventsBeforeRequest{-1};
    h.envelope = [&](Arena &, std::string_view text) -> Result<std::string> {
        eventsBeforeRequest = events.load();
        return std::string(text);
    };
    Loop loop(std::move(h));
    for (size_t i = 0; i < Loop::kMaxQueuedEvents; ++i)
        ASSERT_TRUE(loop.tryEnqueue({"e", "", "", ""}));
    ASSERT_TRUE(loop.start());
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return firstRunning; });
    }
    std::thread client([&] {
        Arena a;
        EXPECT_TRUE(loop.runEnvelope(a, "r"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the request is queued meanwhile
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    client.join();
    EXPECT_EQ(eventsBeforeRequest.load(), 1);
    loop.close();
    EXPECT_EQ(events.load(), int(Loop::kMaxQueuedEvents));
}

// Requests without pause still let a waiting event run every few requests.
TEST(Loop, EventsAreNotStarvedByRequestsWithoutPause) {
    std::atomic<int> events{0};
    Loop loop(echoHandlers(&events));
    ASSERT_TRUE(loop.start());
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            Arena a;
            while (!stop)
                EXPECT_TRUE(loop.runEnvelope(a, "r"));
        });
    int queued = 0;
    for (int i = 0; i < 200; ++i) {
        if (loop.tryEnqueue({"e", "", "", ""}))
            ++queued;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 1000 && events.load() < queued; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    for (auto &c : clients)
        c.join();
    loop.close();
    EXPECT_EQ(events.load(), queued);
    EXPECT_GT(queued, 0);
}

TEST(Loop, CloseRunsEverythingQueuedFirst) {
    std::atomic<int> ran{0};
    Loop::Handlers h = echoHandlers();
    h.bridge = [&](Arena &, uint64_t, std::string_view, std::string_view) -> Result<std::string> {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ran.fetch_add(1);
        return std::string("ok");
    };
    Loop loop(std::move(h));
    ASSERT_TRUE(loop.start());
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Arena a;
                if (loop.runBridge(a, 0, "a", "r"))
                    answered.fetch_add(1);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loop.close(); // callers after this run on their own threads; none is left waiting
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(answered.load(), 16 * 20);
    EXPECT_EQ(ran.load(), 16 * 20);
}

TEST(Loop, OnlyItsOwnWorkerRunsDirectly) {
    // A request for loop B made on loop A's worker is queued on B, not run on A's thread.
    std::thread::id bThread;
    Loop::Handlers hb = echoHandlers();
    hb.envelope = [&](Arena &, std::string_view) -> Result<std::string> {
        bThread = std::this_thread::get_id();
        return std::string("b");
    };
    Loop b(std::move(hb));
    ASSERT_TRUE(b.start());

    std::thread::id aThread;
    Loop *bp = &b;
    Loop::Handlers ha = echoHandlers();
    ha.envelope = [&, bp](Arena &arena, std::string_view) -> Result<std::string> {
        aThread = std::this_thread::get_id();
        return bp->runEnvelope(arena, "to-b");
    };
    Loop a(std::move(ha));
    ASSERT_TRUE(a.start());

    Arena arena;
    EXPECT_EQ(*a.runEnvelope(arena, "x"), "b");
    EXPECT_NE(aThread, bThread);
    EXPECT_NE(bThread, std::this_thread::get_id());
    a.close();
    b.close();
}

TEST(Loop, WorkerCallingItsOwnLoopDoesNotDeadlock) {
    Loop *self = nullptr;
    Loop::Handlers h = echoHandlers();
    h.envelope = [&](Arena &arena, std::string_view text) -> Result<std::string> {
        if (text == "outer")
            return self->runBridge(arena, 1, "inner", "x");
        return std::string("?");
    };
    Loop loop(std::move(h));
    self = &loop;
    ASSERT_TRUE(loop.start());
    Arena a;
    EXPECT_EQ(*loop.runEnvelope(a, "outer"), "inner/1/x");
}

TEST(Loop, EventsQueuedWithoutAWorkerAreDroppedAtClose) {
    std::atomic<int> events{0};
    {
        Loop loop(echoHandlers(&events));
        ASSERT_TRUE(loop.tryEnqueue({"e", "{}", "src", "1.0.0"}));
        loop.close();
    }
    EXPECT_EQ(events.load(), 0);
}

namespace {

// A plugin call ("call:<name>") waits until its gate opens; every request's text is recorded
// in the order the handlers began them.
struct GatedPlugins {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::string> open;
    std::vector<std::string> began;

    Loop::Handlers handlers() {
        Loop::Handlers h = echoHandlers();
        h.bridge = [this](Arena &, uint64_t, std::string_view appId, std::string_view text) -> Result<std::string> {
            std::unique_lock lock(mu);
            began.push_back(std::string(appId) + ":" + std::string(text));
            if (text.starts_with("call:")) {
                std::string name(text.substr(5));
                cv.wait(lock, [&] { return open.contains(name); });
            }
            return std::string(text);
        };
        h.isPluginCall = [](Arena &, std::string_view text) { return text.starts_with("call:"); };
        return h;
    }
    void release(const std::string &name) {
        std::lock_guard lock(mu);
        open.insert(name);
        cv.notify_all();
    }
    std::vector<std::string> order() {
        std::lock_guard lock(mu);
        return began;
    }
    bool hasBegun(const std::string &what) {
        std::lock_guard lock(mu);
        return std::find(began.begin(), began.end(), what) != began.end();
    }
};

template <class F> bool eventually(F f) {
    for (int i = 0; i < 2000; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(Loop, AWaitingPluginCallHoldsNeitherTheWorkerNorOtherTovras) {
    GatedPlugins p;
    Loop loop(p.handlers());
    ASSERT_TRUE(loop.start());
    std::thread silent([&] {
        Arena a;
        EXPECT_EQ(*loop.runBridge(a, 0, "a", "call:silent"), "call:silent");
    });
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:silent"); }));
    // Another tovra's requests and the socket verbs go on while the call waits.
    Arena a;
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(*loop.runBridge(a, 0, "b", "data.create"), "data.create");
    EXPECT_EQ(*loop.runEnvelope(a, "verb"), "env:verb");
    // And another tovra's plugin call too.
    std::thread other([&] {
        Arena a2;
        EXPECT_EQ(*loop.runBridge(a2, 0, "c", "call:quick"), "call:quick");
    });
    p.release("quick");
    other.join();
    p.release("silent");
    silent.join();
    loop.close();
    EXPECT_LE(loop.callThreads(), Loop::kMaxCallThreads);
}

TEST(Loop, OneTovrasRequestsKeepTheirOrderAroundItsPluginCalls) {
    GatedPlugins p;
    Loop loop(p.handlers());
    ASSERT_TRUE(loop.start());
    // The tovra's requests are queued one after the other while its first call waits.
    std::vector<std::string> sent = {"call:one", "write1", "call:two", "write2", "write3"};
    std::vector<std::thread> callers;
    for (const std::string &text : sent) {
        callers.emplace_back([&loop, text] {
            Arena a;
            EXPECT_EQ(*loop.runBridge(a, 0, "a", text), text);
        });
        // Each is in the ring (or running) before the next is sent.
        if (text == "call:one")
            ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:one"); }));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(p.order(), std::vector<std::string>{"a:call:one"});
    p.release("one");
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:two"); }));
    EXPECT_EQ(p.order(), (std::vector<std::string>{"a:call:one", "a:write1", "a:call:two"}));
    p.release("two");
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(p.order(), (std::vector<std::string>{"a:call:one", "a:write1", "a:call:two", "a:write2", "a:write3"}));
    loop.close();
}

TEST(Loop, ACallThatWaitsForTheUserHoldsBackNothingOfItsTovra) {
    GatedPlugins p;
    Loop::Handlers h = p.handlers();
    h.waitsForUser = [](Arena &, std::string_view text) { return text.starts_with("call:user"); };
    Loop loop(std::move(h));
    ASSERT_TRUE(loop.start());
    std::thread panel([&] {
        Arena a;
        EXPECT_EQ(*loop.runBridge(a, 0, "a", "call:user"), "call:user");
    });
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:user"); }));
    // Its tovra's writes are answered while it waits, and so is a call of its tovra, whose
    // own lane still keeps the writes after it behind it.
    Arena a;
    EXPECT_EQ(*loop.runBridge(a, 0, "a", "write1"), "write1");
    std::thread call([&] {
        Arena a2;
        EXPECT_EQ(*loop.runBridge(a2, 0, "a", "call:work"), "call:work");
    });
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:work"); }));
    std::thread after([&] {
        Arena a3;
        EXPECT_EQ(*loop.runBridge(a3, 0, "a", "write2"), "write2");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(p.hasBegun("a:write2"));
    p.release("work");
    call.join();
    after.join();
    EXPECT_EQ(p.order(), (std::vector<std::string>{"a:call:user", "a:write1", "a:call:work", "a:write2"}));
    // One wait for the user at a time per tovra: a second one of "a" waits for the first,
    // while one of "b" goes at once.
    std::thread second([&] {
        Arena a4;
        EXPECT_EQ(*loop.runBridge(a4, 0, "a", "call:user2"), "call:user2");
    });
    std::thread of_b([&] {
        Arena a5;
        EXPECT_EQ(*loop.runBridge(a5, 0, "b", "call:userb"), "call:userb");
    });
    ASSERT_TRUE(eventually([&] { return p.hasBegun("b:call:userb"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(p.hasBegun("a:call:user2"));
    p.release("user");
    panel.join();
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:user2"); }));
    p.release("user2");
    p.release("userb");
    second.join();
    of_b.join();
    loop.close();
}

TEST(Loop, CloseLetsACallInFlightAndWhatWaitsBehindItFinish) {
    GatedPlugins p;
    Loop loop(p.handlers());
    ASSERT_TRUE(loop.start());
    std::thread call([&] {
        Arena a;
        EXPECT_EQ(*loop.runBridge(a, 0, "a", "call:slow"), "call:slow");
    });
    ASSERT_TRUE(eventually([&] { return p.hasBegun("a:call:slow"); }));
    std::thread behind([&] {
        Arena a;
        EXPECT_EQ(*loop.runBridge(a, 0, "a", "after"), "after");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread closer([&] { loop.close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.release("slow");
    call.join();
    behind.join();
    closer.join();
    EXPECT_TRUE(p.hasBegun("a:after"));
}

TEST(Loop, CallsOfManyTovrasThatNeverEndLeaveACallThreadForAnother) {
    GatedPlugins p;
    Loop loop(p.handlers());
    ASSERT_TRUE(loop.start());
    // More silent calls, each of a tovra of its own, than a fixed pool of 16 would hold.
    std::vector<std::thread> silent;
    for (int i = 0; i < 20; ++i)
        silent.emplace_back([&, i] {
            Arena a;
            EXPECT_TRUE(loop.runBridge(a, 0, "h" + std::to_string(i), "call:silent"));
        });
    ASSERT_TRUE(eventually([&] {
        int n = 0;
        for (int i = 0; i < 20; ++i)
            n += p.hasBegun("h" + std::to_string(i) + ":call:silent");
        return n == 20;
    }));
    std::thread other([&] {
        Arena a;
        EXPECT_EQ(*loop.runBridge(a, 0, "innocent", "call:quick"), "call:quick");
    });
    EXPECT_TRUE(eventually([&] { return p.hasBegun("innocent:call:quick"); }));
    p.release("quick");
    other.join();
    p.release("silent");
    for (auto &t : silent)
        t.join();
    loop.close();
    EXPECT_LE(loop.callThreads(), Loop::kMaxCallThreads);
}

TEST(Loop, ACallerWithADeadlineStopsWaitingAndTheRequestRunsOnWithoutIt) {
    GatedPlugins p;
    Loop loop(p.handlers());
    ASSERT_TRUE(loop.start());
    {
        Arena a;
        std::string text = "call:late"; // gone with the caller's frame, as the arena is
        auto r = loop.runBridge(a, 0, "a", text, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), Error::ScriptTimeout);
    }
    ASSERT_TRUE(p.hasBegun("a:call:late"));
    p.release("late"); // answers nobody, touching nothing of the caller's
    Arena a;
    EXPECT_EQ(*loop.runBridge(a, 0, "a", "data.list"), "data.list"); // the tovra's lane goes on
    loop.close();
}
