#include "core/scripts/spare_contexts.h"

#include "core/runtime/runtime.h"
#include "core/scripts/invoke.h"
#include "core/scripts/test_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovra::scripts {
namespace {

// Each call reports what it finds of earlier calls, then leaves all of it behind: globals,
// changed built-ins, a module variable, pending promises and a job queued after its return.
constexpr std::string_view kModule = R"JS(let counter = 0;
export function poke(args) {
  counter += 1;
  const seen = [typeof globalThis.left, typeof Array.prototype.left, typeof Object.prototype.left,
                typeof globalThis.pending, typeof globalThis.late, JSON.stringify.name, counter];
  globalThis.left = args.n;
  Array.prototype.left = 1;
  Object.prototype.left = 1;
  JSON.stringify = function leaked() { return '"leaked"'; };
  globalThis.pending = new Promise(() => {});
  Promise.resolve().then(() => { globalThis.late = 1; });
  return seen;
}
export function spin() { for (;;) {} }
export function bad() { throw new Error('bad'); }
)JS";

const std::string kPristine = R"({"ok":true,"data":{"result":["undefined","undefined","undefined","undefined","undefined","stringify",1]}})";

struct Fixture {
    runtime::Runtime rt{runtime::RuntimeOptions{}};
    Fixture() { EXPECT_TRUE(rt.installTovra(testing::packageWithModule("demo", kModule))); }
    Result<std::string> call(std::string_view fn, std::string_view args = "{}") {
        ScriptHost host;
        host.runtime = &rt;
        ScriptEnv env{&host, 0, std::nullopt};
        return invoke(env, rt, "demo", fn, args, "");
    }
};

// Polls until done() holds; false after the (generous) limit.
template <class F> bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(SpareContexts, NothingOfACallReachesTheNextOnAnyThread) {
    Fixture f;
    SpareContextsOpen open;
    size_t takenBefore = spareContextsState().taken;
    // The same groups serve calls on this thread and on others, one after the other.
    for (int i = 0; i < 24; ++i) {
        std::string args = "{\"n\":" + std::to_string(i) + "}";
        if (i % 3 == 0) {
            EXPECT_EQ(*f.call("poke", args), kPristine) << i;
        } else {
            Result<std::string> r = fail(Error::Internal);
            std::thread([&] { r = f.call("poke", args); }).join();
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(*r, kPristine) << i;
        }
    }
    // Most calls took a spare (one made here whenever the makers were behind).
    if (spareContextsAvailable()) {
        EXPECT_GT(spareContextsState().taken, takenBefore);
    }

    // Calls at once on several threads each see a context of their own.
    std::atomic<int> clean{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 6; ++i)
                if (auto r = f.call("poke", "{\"n\":1}"); r && *r == kPristine)
                    ++clean;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(clean.load(), 24);

    // A run ended at the time limit retires its group; the next calls are as clean.
    setEvaluationTimeLimit(0.3);
    EXPECT_EQ(f.call("spin").error(), Error::ScriptTimeout);
    setEvaluationTimeLimit(kDefaultTimeLimitSeconds);
    EXPECT_TRUE(f.call("bad")->starts_with(R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: bad)"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*f.call("poke"), kPristine) << i;
}

TEST(SpareContexts, StayBoundedAndEndWithTheLastHolder) {
    Fixture f;
    size_t groupsBefore = spareContextsState().groups;
    {
        SpareContextsOpen open;
        SpareContextsOpen second; // a second core: the makers stay until both close
        std::atomic<bool> done{false};
        std::atomic<size_t> worst{0};
        std::thread watch([&] {
            while (!done.load()) {
                SpareContextsState st = spareContextsState();
                if (st.ready > kSpareContexts || st.returned > kReturnedContexts || st.threads > kMakerThreads)
                    worst.store(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i)
                    EXPECT_EQ(*f.call("poke"), kPristine);
            });
        for (auto &t : threads)
            t.join();
        done.store(true);
        watch.join();
        EXPECT_EQ(worst.load(), 0u);
        // Once every finished context is freed: the ready spares, their groups kept for
        // the next ones, and those being made.
        ASSERT_TRUE(eventually([] { return spareContextsState().returned == 0; }));
        EXPECT_LE(spareContextsState().groups, groupsBefore + 2 * kSpareContexts + kMakerThreads);
        {
            SpareContextsOpen moved = std::move(second);
        } // one holder closed: the makers go on
        EXPECT_EQ(*f.call("poke"), kPristine);
        EXPECT_EQ(spareContextsState().threads > 0, spareContextsAvailable());
    }
    SpareContextsState st = spareContextsState();
    EXPECT_EQ(st.threads, 0u);
    EXPECT_EQ(st.ready, 0u);
    EXPECT_EQ(st.returned, 0u);
    EXPECT_EQ(st.groups, groupsBefore);
    // Without a holder a call makes its own context.
    size_t taken = st.taken;
    EXPECT_EQ(*f.call("poke"), kPristine);
    EXPECT_EQ(spareContextsState().taken, taken);
}

TEST(SpareContexts, DroppedAfterIdleAndMadeAgainOnTheNextCall) {
    Fixture f;
    size_t groupsBefore = spareContextsState().groups;
    SpareContextsOpen open;
    setSpareIdle(std::chrono::milliseconds(100));
    if (!spareContextsAvailable()) {
        // A build without spares (ThreadSanitizer's, where a collector's signal can wait for
        // ever: spare_contexts.cpp): a holder starts no makers, each call makes its own context
        // and keeps none of it, idle or not.
        size_t taken = spareContextsState().taken;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(*f.call("poke"), kPristine) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // past the idle time
        }
        SpareContextsState st = spareContextsState();
        EXPECT_EQ(st.threads, 0u);
        EXPECT_EQ(st.ready, 0u);
        EXPECT_EQ(st.taken, taken);
        EXPECT_TRUE(eventually([&] { return spareContextsState().groups == groupsBefore; }));
        setSpareIdle(std::chrono::milliseconds(kSpareIdle));
        return;
    }
    EXPECT_EQ(*f.call("poke"), kPristine);
    EXPECT_TRUE(eventually([] { return spareContextsState().threads == 0; }));
    EXPECT_EQ(spareContextsState().ready, 0u);
    EXPECT_TRUE(eventually([&] { return spareContextsState().groups == groupsBefore; }));
    // The next call starts the makers again; those after it take what they made.
    size_t taken = spareContextsState().taken;
    setSpareIdle(std::chrono::milliseconds(kSpareIdle));
    EXPECT_EQ(*f.call("poke"), kPristine);
    ASSERT_TRUE(eventually([] { return spareContextsState().ready == kSpareContexts; }));
    EXPECT_EQ(*f.call("poke"), kPristine);
    EXPECT_EQ(spareContextsState().taken, taken + 1);
}

} // namespace
} // namespace tovra::scripts
