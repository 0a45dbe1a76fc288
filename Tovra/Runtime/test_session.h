#pragma once
// What the tests of the desktop services share: whether they run in the throw-away session of
// scripts/test-session.sh (its bus, keyring, notification server and display), and buses and
// daemons of a test's own that end with the test, or with its process if it dies first.

#include "Tovra/Runtime/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tovra::host::testing {

// Empty when the test runs in the session of scripts/test-session.sh; else why it cannot run.
// Such a test fails without it: the session exists on every Linux machine, and `make test`
// starts it.
inline std::string testSessionMissing() {
    if (std::getenv("TOVRA_TEST_SESSION") != nullptr)
        return {};
    return "needs the throw-away session bus, keyring, notification server and display of "
           "scripts/test-session.sh (make test runs the tests in it; so does "
           "scripts/test-session.sh ctest --test-dir build -R <name>)";
}

// A child process that is ended with its owner, and by the kernel should this process die
// first: it never outlives the test. out: what it writes to its standard output is read from
// `output` (a pipe), when asked for.
class Child {
public:
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}, bool out = false) {
        int fds[2] = {-1, -1};
        if (out && ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<char *> args = pointers(argv);
        std::vector<std::string> whole = withEnvironment(env);
        std::vector<char *> envp = pointers(whole);
        pid_t parent = ::getpid();
        // Between fork and exec only calls that are safe in the copy of a threaded process.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (out)
                ::dup2(fds[1], 1);
            ::execvpe(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (out) {
            ::close(fds[1]);
            output = fds[0];
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        if (output >= 0)
            ::close(output);
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    // This process's environment with env's names replaced or added.
    static std::vector<std::string> withEnvironment(const std::vector<std::string> &env) {
        std::vector<std::string> out = env;
        for (char **e = environ; *e != nullptr; ++e) {
            std::string_view v(*e);
            bool replaced = false;
            for (const std::string &x : env)
                replaced = replaced || v.substr(0, v.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1);
            if (!replaced)
                out.emplace_back(v);
        }
        return out;
    }
    static std::vector<char *> pointers(const std::vector<std::string> &texts) {
        std::vector<char *> out;
        for (const std::string &t : texts)
            out.push_back(const_cast<char *>(t.c_str()));
        out.push_back(nullptr);
        return out;
    }
    // A line of its output, up to limit; empty when none came.
    std::string line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (std::chrono::steady_clock::now() < end) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(output, &set);
            timeval tv{0, 100000};
            if (::select(output + 1, &set, nullptr, nullptr, &tv) <= 0)
                continue;
            if (::read(output, &c, 1) != 1)
                break;
            if (c == '\n')
                return got;
            got += c;
        }
        return {};
    }
    int output = -1;

private:
    pid_t pid_ = -1;
};

// The exit status of a command run to its end (-1 when it could not run), with env added.
inline int runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}) {
    std::vector<char *> args = Child::pointers(argv);
    std::vector<std::string> whole = Child::withEnvironment(env);
    std::vector<char *> envp = Child::pointers(whole);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A session bus of the test's own: Debian's dbus-daemon on a socket in a directory of its own,
// without any service files, so nothing is started on it but what the test starts.
class PrivateBus {
public:
    PrivateBus() {
        std::string conf = dir_.path + "/bus.conf";
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir="
                            << dir_.path
                            << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                               "</busconfig>\n";
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"},
            std::vector<std::string>{}, true);
        address = daemon_->line();
    }
    // Whether name has an owner on this bus, waiting up to 10 s for one.
    bool owned(const std::string &name) const {
        for (int i = 0; i < 100; ++i) {
            if (runCommand({"dbus-send", "--bus=" + address, "--print-reply", "--dest=" + name, "/",
                            "org.freedesktop.DBus.Peer.Ping"}) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string address; // empty when the daemon did not start

private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
};

} // namespace tovra::host::testing
