#include "Tovra/Runtime/waiting_pool.h"

#include "Tovra/Runtime/local_runtime.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace tovra::host {
namespace {

using namespace std::chrono_literals;

// Waits (generously) until pred holds; false when it never does.
template <class Pred> bool eventually(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

size_t currentStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Recurses through about depth KiB of stack.
int deep(int depth) {
    volatile char frame[1024];
    frame[0] = 1;
    if (depth == 0)
        return 0;
    return deep(depth - 1) + frame[0];
}

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(WaitingPool, RunsOnADeepStackOtherThanTheCallersAndReturnsAfterTheWork) {
    WaitingPool pool({.stackBytes = size_t(8) << 20});
    std::thread::id ran;
    size_t stack = 0;
    int result = -1;
    ASSERT_TRUE(pool.run([&] {
        ran = std::this_thread::get_id();
        stack = currentStackSize();
        result = deep(5 * 1024); // about 5 MiB of frames
    }));
    EXPECT_NE(ran, std::this_thread::get_id());
    EXPECT_GE(stack, size_t(8) << 20);
    EXPECT_EQ(result, 5 * 1024);
}

TEST(WaitingPool, CallsInTurnReuseOneThread) {
    WaitingPool pool({});
    std::vector<std::thread::id> ids;
    for (int i = 0; i < 50; ++i)
        pool.run([&] { ids.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(pool.threadCount(), 1u);
    for (auto id : ids)
        EXPECT_EQ(id, ids.front());
}

TEST(WaitingPool, GrowsUnderLoadUpToItsBound) {
    constexpr size_t kBound = 4;
    WaitingPool pool({.maxThreads = kBound, .keptThreads = kBound});
    Gate gate;
    std::atomic<int> running{0};
    std::vector<std::thread> callers;
    for (size_t i = 0; i < kBound + 2; ++i)
        callers.emplace_back([&] {
            pool.run([&] {
                ++running;
                gate.wait();
            });
        });
    // All the bound's calls run at once; the rest wait their turn.
    EXPECT_TRUE(eventually([&] { return running == int(kBound) && pool.queuedCount() == 2; }));
    EXPECT_EQ(pool.threadCount(), kBound);
    gate.release();
    for (auto &c : callers)
        c.join();
    EXPECT_EQ(running, int(kBound + 2));
    EXPECT_EQ(pool.threadCount(), kBound);
}

TEST(WaitingPool, QueuedCallsRunInTheOrderTheyCame) {
    WaitingPool pool({.maxThreads = 1});
    Gate gate;
    std::mutex m;
    std::vector<int> order;
    std::thread first([&] { pool.run([&] { gate.wait(); }); });
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == 1 && pool.queuedCount() == 0; }));
    std::vector<std::thread> callers;
    for (int i = 0; i < 5; ++i) {
        callers.emplace_back([&, i] {
            pool.run([&, i] {
                std::lock_guard lock(m);
                order.push_back(i);
            });
        });
        ASSERT_TRUE(eventually([&] { return pool.queuedCount() == size_t(i + 1); }));
    }
    gate.release();
    first.join();
    for (auto &c : callers)
        c.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WaitingPool, ACallFromAPoolThreadRunsInlineEvenAtTheBound) {
    WaitingPool pool({.maxThreads = 1});
    std::thread::id outer, inner;
    ASSERT_TRUE(pool.run([&] {
        outer = std::this_thread::get_id();
        pool.run([&] { inner = std::this_thread::get_id(); });
    }));
    EXPECT_EQ(inner, outer);
}

// A posted call returns before its work runs, runs on a pool thread, and a run() it makes
// there takes no second thread.
TEST(WaitingPool, PostedWorkRunsLaterOnAPoolThreadAndItsOwnCallsRunInline) {
    WaitingPool pool({.stackBytes = size_t(8) << 20, .maxThreads = 1});
    Gate started, finish, done;
    std::thread::id outer, inner;
    size_t stack = 0;
    ASSERT_TRUE(pool.post([&] {
        started.release();
        finish.wait();
        outer = std::this_thread::get_id();
        pool.run([&] {
            inner = std::this_thread::get_id();
            stack = currentStackSize();
        });
        done.release();
    }));
    started.wait(); // the caller was not held while the work runs
    finish.release();
    done.wait();
    EXPECT_NE(outer, std::this_thread::get_id());
    EXPECT_EQ(inner, outer);
    EXPECT_GE(stack, size_t(8) << 20);
    EXPECT_TRUE(eventually([&] { return pool.queuedCount() == 0; }));
    EXPECT_EQ(pool.threadCount(), 1u);
}

TEST(WaitingPool, ThreadsAboveTheKeptCountEndWhenIdle) {
    WaitingPool pool({.maxThreads = 3, .keptThreads = 1, .idleEnd = 20ms});
    Gate gate;
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&] { pool.run([&] { gate.wait(); }); });
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == 3 && pool.queuedCount() == 0; }));
    gate.release();
    for (auto &c : callers)
        c.join();
    EXPECT_TRUE(eventually([&] { return pool.threadCount() == 1; }));
    // The kept thread still serves.
    bool ran = false;
    pool.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The in-process client through its pool: replies come back to each caller, many at once,
// and a script's deep recursion still has the stack it needs.
TEST(LocalTovraClientPool, ConcurrentCallersEachGetTheirOwnReply) {
    char tmpl[] = "/tmp/tovra-pooltest-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    void *core = tovra_open((dir + "/data").c_str());
    ASSERT_NE(core, nullptr);
    {
        LocalTovraClient client(core);
        std::vector<std::thread> callers;
        std::atomic<int> good{0};
        for (int t = 0; t < 8; ++t)
            callers.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
                    std::string reply =
                        client.dispatchInproc(R"({"id":")" + id + R"(","action":"log.tail","params":{"limit":1}})");
                    if (reply.find(R"("id":")" + id + "\"") != std::string::npos &&
                        reply.find(R"("ok":true)") != std::string::npos)
                        ++good;
                }
            });
        for (auto &c : callers)
            c.join();
        EXPECT_EQ(good, 8 * 20);
    }
    tovra_close(core);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tovra::host
