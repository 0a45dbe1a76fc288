#include "core/storage/session_broadcast.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tovra::storage {
namespace {

// Each case runs in a fresh process: the bus connection is made once per process.
class SessionBroadcast : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SessionBroadcast, WithoutABusItIsSkippedWithOneLogLine) {
    EXPECT_EXIT(
        {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            auto r = sendSessionSignal(kPackagesChanged);
            _exit(r == BroadcastResult::NoBus ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "dev.tovra.app.tovra.changed not broadcast: no session bus address");
}

TEST_F(SessionBroadcast, UnreachableBusIsSkipped) {
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovra-bus", 1);
            auto r = sendSessionSignal(kPackagesChanged);
            _exit(r == BroadcastResult::NoBus ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "not broadcast: (cannot connect|libdbus)");
}

// Runs where a session bus exists, e.g. under dbus-run-session.
TEST_F(SessionBroadcast, SendsOnALiveBus) {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        GTEST_SKIP() << "no session bus";
    EXPECT_EXIT(
        {
            auto r = sendSessionSignal(kPackagesChanged);
            _exit(r == BroadcastResult::Sent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tovra::storage
