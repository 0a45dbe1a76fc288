#include "core/plugins/builtin/sysinfo.h"

#include "core/plugins/builtin/test_caller.h"
#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {

// A machine of our own under a temporary root.
struct Machine {
    TempDir dir;
    sysinfo::State state;
    int64_t now = 1000;

    Machine() {
        state.root = dir.path.string();
        state.nowMs = [this] { return now; };
    }
    // user nice system idle iowait irq softirq steal guest guest_nice
    void cpu(std::string_view ticks) {
        writeFile(dir.path / "proc/stat", "cpu  " + std::string(ticks) + "\ncpu0 1 2 3 4\nintr 99 1 2\n");
    }
    void iface(std::string_view name, uint64_t rx, uint64_t tx) {
        auto base = dir.path / "sys/class/net" / std::string(name) / "statistics";
        writeFile(base / "rx_bytes", std::to_string(rx) + "\n");
        writeFile(base / "tx_bytes", std::to_string(tx) + "\n");
    }
    std::string run(Caller &c, std::string_view action) { return c.run(sysinfo::dispatch, &state, action); }
};

} // namespace

TEST(Sysinfo, CpuIsTheBusyShareSinceThePreviousCallOfAnyTovra) {
    Machine m;
    Caller a("alpha"), b("beta");
    m.cpu("100 0 100 700 100 0 0 0 5 0");
    EXPECT_EQ(m.run(a, "cpu"), R"({"ok":true,"data":{"used_pct":0.00}})");
    // +400 ticks, of which 100 idle and 0 iowait: 75 % busy. Guest time is inside user.
    m.cpu("300 0 200 800 100 0 0 0 50 0");
    EXPECT_EQ(m.run(b, "cpu"), R"({"ok":true,"data":{"used_pct":75.00}})");
    // iowait stepping back pushes idle below its last value: clamped, never past 100.
    m.cpu("300 0 210 800 50 0 0 0 0 0");
    EXPECT_EQ(m.run(a, "cpu"), R"({"ok":true,"data":{"used_pct":0.00}})"); // total went back: no share
    m.cpu("400 0 300 800 40 0 0 0 0 0");
    EXPECT_EQ(m.run(a, "cpu"), R"({"ok":true,"data":{"used_pct":100.00}})");
    // Each call raised one event, {} from its caller.
    EXPECT_EQ(a.events, (std::vector<std::string>(3, "sysinfo.cpu_sampled|{}|alpha")));
    EXPECT_EQ(b.events, std::vector<std::string>{"sysinfo.cpu_sampled|{}|beta"});
}

TEST(Sysinfo, AFailedSampleKeepsTheBaselineAndStillRaisesItsEvent) {
    Machine m;
    Caller c;
    m.cpu("100 0 100 800 0 0 0 0 0 0");
    m.run(c, "cpu");
    for (std::string_view bad : {"", "cpu  1 2 3\n", "intr 1 2 3 4 5\n"}) {
        writeFile(m.dir.path / "proc/stat", bad);
        EXPECT_EQ(m.run(c, "cpu"), R"({"ok":false,"error":{"code":"OS","message":"cpu sample failed"}})") << bad;
    }
    m.cpu("150 0 100 850 0 0 0 0 0 0");
    EXPECT_EQ(m.run(c, "cpu"), R"({"ok":true,"data":{"used_pct":50.00}})");
    EXPECT_EQ(c.events.size(), 5u);
}

TEST(Sysinfo, MemoryIsTotalLessAvailable) {
    Machine m;
    Caller c;
    EXPECT_EQ(m.run(c, "memory"), R"({"ok":false,"error":{"code":"OS","message":"memory sample failed"}})");
    writeFile(m.dir.path / "proc/meminfo", "MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    250 kB\n");
    EXPECT_EQ(m.run(c, "memory"), R"({"ok":true,"data":{"used_bytes":768000,"total_bytes":1024000}})");
    writeFile(m.dir.path / "proc/meminfo", "MemTotal:       1000 kB\nMemAvailableX: 3 kB\n");
    EXPECT_EQ(m.run(c, "memory"), R"({"ok":false,"error":{"code":"OS","message":"memory sample failed"}})");
    EXPECT_TRUE(c.events.empty());
}

TEST(Sysinfo, NetworkRatesAreWholeBytesPerSecondOutsideLoopback) {
    Machine m;
    Caller c;
    EXPECT_EQ(m.run(c, "network"), R"({"ok":false,"error":{"code":"OS","message":"network sample failed"}})");
    m.iface("lo", 1 << 30, 1 << 30);
    m.iface("lo2", 5, 5);
    EXPECT_EQ(m.run(c, "network"),
              R"({"ok":true,"data":{"rx_bytes_per_sec":0,"tx_bytes_per_sec":0,"rx_total":0,"tx_total":0}})");
    m.iface("eth0", 1000, 10);
    m.iface("l", 1, 1); // shorter than "lo": counted
    m.now += 3000;
    EXPECT_EQ(m.run(c, "network"),
              R"({"ok":true,"data":{"rx_bytes_per_sec":334,"tx_bytes_per_sec":4,"rx_total":1001,"tx_total":11}})");
    // The same millisecond: no rate, the totals as they are.
    m.iface("eth0", 5000, 20);
    EXPECT_EQ(m.run(c, "network"),
              R"({"ok":true,"data":{"rx_bytes_per_sec":0,"tx_bytes_per_sec":0,"rx_total":5001,"tx_total":21}})");
    // A counter that went back (an interface gone) is no traffic.
    std::filesystem::remove_all(m.dir.path / "sys/class/net/eth0");
    m.now += 1000;
    EXPECT_EQ(m.run(c, "network"),
              R"({"ok":true,"data":{"rx_bytes_per_sec":0,"tx_bytes_per_sec":0,"rx_total":1,"tx_total":1}})");
    EXPECT_TRUE(c.events.empty());
}

TEST(Sysinfo, ThisMachineAnswersAndOtherActionsAreUnknown) {
    sysinfo::State st; // the real counters
    Caller c;
    auto ticks = sysinfo::readCpuTicks("");
    ASSERT_TRUE(ticks);
    EXPECT_GT(ticks->total, ticks->idle);
    auto mem = sysinfo::readMemory("");
    ASSERT_TRUE(mem);
    EXPECT_LT(mem->used, mem->total);
    EXPECT_TRUE(sysinfo::readTraffic(""));
    EXPECT_EQ(c.run(sysinfo::dispatch, &st, "cpu"), R"({"ok":true,"data":{"used_pct":0.00}})");
    EXPECT_EQ(c.run(sysinfo::dispatch, &st, "x\"y"),
              R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"sysinfo.x\"y"}})");
}
