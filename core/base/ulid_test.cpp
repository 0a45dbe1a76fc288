#include "core/base/ulid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace tovra;

namespace {

bool zeros(void *, uint8_t *out, size_t n) {
    std::memset(out, 0, n);
    return true;
}

bool ones(void *, uint8_t *out, size_t n) {
    std::memset(out, 0xFF, n);
    return true;
}

bool failing(void *ctx, uint8_t *, size_t) {
    ++*static_cast<int *>(ctx);
    return false;
}

// Counts the draws through ctx and yields the byte pattern 1, 2, 3, ... per draw.
bool counting(void *ctx, uint8_t *out, size_t n) {
    int &draws = *static_cast<int *>(ctx);
    ++draws;
    std::memset(out, 0, n);
    out[n - 1] = static_cast<uint8_t>(draws);
    return true;
}

bool crockford(const std::string &id) {
    return id.size() == 26 && id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string::npos;
}

} // namespace

TEST(IdGenerator, EncodesTimeAndIncrementsWithinAMillisecond) {
    IdGenerator g(zeros);
    EXPECT_EQ(g.next(1700000000000), "01HF7YAT000000000000000000");
    EXPECT_EQ(g.next(1700000000000), "01HF7YAT000000000000000001");
    EXPECT_EQ(g.next(1700000000000), "01HF7YAT000000000000000002");
    // A later millisecond draws fresh randomness.
    EXPECT_EQ(g.next(1700000000001), "01HF7YAT010000000000000000");
}

TEST(IdGenerator, ClockGoingBackKeepsTheLastTime) {
    int draws = 0;
    IdGenerator g(counting, &draws);
    std::string a = g.next(1700000000500);
    std::string b = g.next(1700000000000); // back by half a second
    std::string c = g.next(0);
    EXPECT_EQ(draws, 1);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
    EXPECT_EQ(c.substr(0, 10), a.substr(0, 10));
    std::string d = g.next(1700000000501);
    EXPECT_EQ(draws, 2);
    EXPECT_LT(c, d);
}

TEST(IdGenerator, CarryOutOfAllOnesAdvancesTheTime) {
    IdGenerator g(ones);
    std::string a = g.next(1700000000000);
    EXPECT_EQ(a, "01HF7YAT00ZZZZZZZZZZZZZZZZ");
    std::string b = g.next(1700000000000);
    EXPECT_EQ(b, "01HF7YAT01ZZZZZZZZZZZZZZZZ"); // one millisecond on, fresh (all-ones) random part
    EXPECT_LT(a, b);
    std::string c = g.next(1700000000001);
    EXPECT_EQ(c, "01HF7YAT02ZZZZZZZZZZZZZZZZ");
    EXPECT_LT(b, c);
}

TEST(IdGenerator, LargestTimeAndFailingSourceStillGiveIds) {
    IdGenerator zero(zeros);
    EXPECT_EQ(zero.next((int64_t(1) << 48) - 1), "7ZZZZZZZZZ0000000000000000");

    int calls = 0;
    IdGenerator g(failing, &calls);
    std::string a = g.next(1), b = g.next(2);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(crockford(a));
    EXPECT_NE(a.substr(10), b.substr(10)); // fell back to the system's randomness
}

TEST(IdGenerator, DefaultSourceIsRandom) {
    IdGenerator a, b;
    std::string x = a.next(1700000000000), y = b.next(1700000000000);
    EXPECT_TRUE(crockford(x));
    EXPECT_NE(x, y);
    EXPECT_EQ(x.substr(0, 10), "01HF7YAT00");
}

TEST(IdGenerator, ConcurrentCallersGetDistinctIncreasingIds) {
    IdGenerator g; // one shared generator, as the provider has
    constexpr int kThreads = 8, kPerThread = 10000;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            got[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                got[t].push_back(g.next(1700000000000 + i / 100)); // a slow clock
        });
    for (auto &t : ts)
        t.join();
    std::set<std::string> all;
    for (const auto &ids : got) {
        for (size_t i = 1; i < ids.size(); ++i)
            ASSERT_LT(ids[i - 1], ids[i]);
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), size_t(kThreads) * kPerThread);
}
