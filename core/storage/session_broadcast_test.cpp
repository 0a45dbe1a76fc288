#include "core/storage/session_broadcast.h"

#include "core/storage/dbus_abi.h"
#include "core/storage/storage_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tovra::storage {
namespace {

using namespace dbus;

// A second connection to the session bus that collects the signals of one interface, as the
// host or another process listening for the broadcast would.
class Listener {
public:
    // Empty when the listener is connected and its match is in place, else why not.
    std::string start(const char *iface) {
        void *lib = openLibrary();
        if (lib == nullptr)
            return std::string(kLibrary) + " not found";
        auto busGet = symbol<BusGetFn>(lib, "dbus_bus_get_private");
        auto errInit = symbol<ErrorInitFn>(lib, "dbus_error_init");
        errFree_ = symbol<ErrorFreeFn>(lib, "dbus_error_free");
        auto setExit = symbol<SetExitFn>(lib, "dbus_connection_set_exit_on_disconnect");
        auto addMatch = symbol<void (*)(void *, const char *, ErrorBuf *)>(lib, "dbus_bus_add_match");
        readWrite_ = symbol<unsigned int (*)(void *, int)>(lib, "dbus_connection_read_write");
        pop_ = symbol<void *(*)(void *)>(lib, "dbus_connection_pop_message");
        type_ = symbol<int (*)(void *)>(lib, "dbus_message_get_type");
        path_ = symbol<const char *(*)(void *)>(lib, "dbus_message_get_path");
        iface_ = symbol<const char *(*)(void *)>(lib, "dbus_message_get_interface");
        member_ = symbol<const char *(*)(void *)>(lib, "dbus_message_get_member");
        unrefMessage_ = symbol<UnrefFn>(lib, "dbus_message_unref");
        if (!busGet || !errInit || !errFree_ || !setExit || !addMatch || !readWrite_ || !pop_ || !type_ || !path_ ||
            !iface_ || !member_ || !unrefMessage_)
            return std::string(kLibrary) + " lacks an entry point";
        ErrorBuf err{};
        errInit(&err);
        conn_ = busGet(kSessionBus, &err);
        if (conn_ == nullptr)
            return failed(err, "connect");
        setExit(conn_, 0);
        iface_name_ = iface;
        std::string rule = std::string("type='signal',interface='") + iface + "'";
        addMatch(conn_, rule.c_str(), &err); // blocks until the bus has taken the rule
        if (err.name != nullptr)
            return failed(err, "add match");
        return "";
    }

    // "<path> <interface>.<member>" of each signal of the interface heard until `count` have
    // arrived or `wait` has passed.
    std::vector<std::string> await(size_t count, std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (heard_.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (!readWrite_(conn_, 100))
                break; // disconnected
            while (void *msg = pop_(conn_)) {
                if (type_(msg) == kMessageTypeSignal && text(iface_(msg)) == iface_name_)
                    heard_.push_back(text(path_(msg)) + " " + text(iface_(msg)) + "." + text(member_(msg)));
                unrefMessage_(msg);
            }
        }
        return heard_;
    }

    // The connection stays open until the process ends, as the broadcaster's own does: libdbus
    // closes a private connection taking its locks in the reverse order of opening it, which
    // the thread checker reports as a possible deadlock. The list keeps it reachable.
    ~Listener() {
        static auto *keptOpen = new std::vector<void *>;
        if (conn_ != nullptr)
            keptOpen->push_back(conn_);
    }

private:
    static std::string text(const char *s) { return s != nullptr ? s : ""; }
    std::string failed(ErrorBuf &err, const char *what) {
        std::string why = std::string("cannot ") + what + ": " + text(err.message);
        errFree_(&err);
        return why;
    }

    void *conn_ = nullptr;
    std::string iface_name_;
    std::vector<std::string> heard_;
    ErrorFreeFn errFree_ = nullptr;
    unsigned int (*readWrite_)(void *, int) = nullptr;
    void *(*pop_)(void *) = nullptr;
    int (*type_)(void *) = nullptr;
    const char *(*path_)(void *) = nullptr;
    const char *(*iface_)(void *) = nullptr;
    const char *(*member_)(void *) = nullptr;
    UnrefFn unrefMessage_ = nullptr;
};

// A session bus of the test's own (Debian's dbus-daemon, which setup.sh installs), on a socket in
// a directory of its own, made this process's session bus: no other test's broadcast reaches
// it. Ended with the test, or by the kernel with this process. A death test's own process
// (which runs the test again up to its statement) takes its parent's.
class PrivateBus {
public:
    PrivateBus() {
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            const char *inherited = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            address_ = inherited ? inherited : "";
            return;
        }
        dir_.emplace();
        std::string conf = dir_->file("bus.conf");
        std::string dir = conf.substr(0, conf.rfind('/'));
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir="
                            << dir
                            << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                               "</busconfig>\n";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::string configArg = "--config-file=" + conf;
        const char *argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
        pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(fds[1], 1);
            ::execvp(argv[0], const_cast<char **>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(fds[0]);
        if (address_.empty())
            return;
        if (const char *before = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            before_ = before;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    // The bus ends; the process's session bus is again the one it had.
    ~PrivateBus() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        if (before_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
        else if (!address_.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Empty when the daemon did not start.
    const std::string &address() const { return address_; }

private:
    std::optional<testing::TempDir> dir_;
    pid_t pid_ = -1;
    std::string address_;
    std::optional<std::string> before_;
};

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

// On a live session bus: one of the test's own.
TEST_F(SessionBroadcast, SendsOnALiveBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    EXPECT_EXIT(
        {
            auto r = sendSessionSignal(kPackagesChanged);
            _exit(r == BroadcastResult::Sent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An install and a removal through the provider are each heard on another connection with
// the path, interface and member of the broadcast.
// On a bus of the test's own, so that only this test's broadcasts are heard.
TEST_F(SessionBroadcast, AnInstallIsHeardOnASecondConnection) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    Listener listener;
    ASSERT_EQ(listener.start("dev.tovra.app.tovra"), "");

    testing::TempDir dir;
    auto provider = Provider::open(dir.file("tovra.sqlite3"));
    ASSERT_TRUE(provider.has_value());
    ASSERT_TRUE((*provider)->putTovra("demo", testing::kDemoPackage, 1).has_value());
    constexpr auto kWait = std::chrono::seconds(10); // an upper bound; the signal comes at once
    EXPECT_EQ(listener.await(1, kWait), (std::vector<std::string>{"/dev/tovra/app/tovra dev.tovra.app.tovra.changed"}));

    ASSERT_TRUE((*provider)->deleteTovra("demo").value_or(false));
    EXPECT_EQ(listener.await(2, kWait).size(), 2u);
}

} // namespace
} // namespace tovra::storage
