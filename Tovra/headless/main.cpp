// The user runtime without windows: opens the core on TOVRA_DATA_DIR or ~/.tovra, serves it
// on tovra.sock in that directory, starts the agent server, runs the scheduled jobs on its timer
// and runs until SIGINT or SIGTERM, then stops the timer and the socket server, closes the core
// and removes the socket file. A data directory another program holds, or whose socket another
// runtime still answers on, is left to it: this one says so and exits 0, having touched nothing.
#include "core/tovra.h"

#include "Tovra/Runtime/instance_lock.h"
#include "Tovra/headless/scheduler_timer.h"

#include <cerrno>
#include <climits>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// TOVRA_DATA_DIR, else ~/.tovra (the password entry's home when HOME is unset), made
// absolute. The core is opened on exactly this directory, so the socket printed and served is
// the one in the core's data directory.
std::string dataDir() {
    std::string dir;
    if (const char *d = std::getenv("TOVRA_DATA_DIR"); d && d[0] != '\0') {
        dir = d;
    } else {
        const char *home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd *pw = ::getpwuid(::getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "";
        }
        if (home[0] == '\0')
            return "";
        dir = std::string(home) + "/.tovra";
    }
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return "";
        dir = std::string(cwd) + "/" + dir;
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// Removes the socket file only when it still is one.
void removeSocket(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // Threads the core starts inherit the mask, so the signals reach this thread alone.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    std::string dir = dataDir();
    if (dir.empty()) {
        std::fprintf(stderr, "tovra: no data directory (set TOVRA_DATA_DIR or HOME)\n");
        return 1;
    }
    // Checked before the core opens the directory: two runtimes on one directory would run
    // its jobs twice. The server's start refuses a live socket too, should one appear meanwhile.
    if (tovra::host::DataDirClaim claim = tovra::host::claimDataDir(dir, "tovra-headless"); claim.mustLeave()) {
        std::fprintf(stderr, "%s\n", claim.refusal(dir).c_str());
        return 0;
    }
    std::string socketPath = dir + "/tovra.sock";
    if (tovra::host::socketAnswers(socketPath)) {
        std::fprintf(stderr, "tovra: another runtime serves %s; this one leaves it to that one\n", socketPath.c_str());
        return 0;
    }
    void *core = tovra_open(dir.c_str());
    if (core == nullptr) {
        std::fprintf(stderr, "tovra: the runtime could not be opened (see the log above)\n");
        return 1;
    }
    // A stale tovra.sock of an earlier run is replaced by the start (only when it is a socket).
    int32_t fd = tovra_serve_start(core, socketPath.c_str());
    if (fd < 0 && tovra::host::socketAnswers(socketPath)) {
        std::fprintf(stderr, "tovra: another runtime serves %s; this one leaves it to that one\n", socketPath.c_str());
        tovra_close(core);
        return 0;
    }
    if (fd < 0)
        std::fprintf(stderr, "tovra: cannot serve on %s (code %d); running without the socket\n", socketPath.c_str(),
                     fd);
    // Agents reach the runtime over HTTP whether or not the socket is served.
    tovra_mcp_start(core);
    std::thread server;
    if (fd >= 0)
        server = std::thread([core, fd] { tovra_serve_run(core, fd, nullptr); });
    auto timer = std::make_unique<tovra::host::SchedulerTimer>(core);
    std::printf("tovra %s: user runtime on %s\n", tovra_version(), dir.c_str());
    if (fd >= 0)
        std::printf("tovra: socket %s (Ctrl-C stops it)\n", socketPath.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&block, &sig);
    timer.reset();
    if (fd >= 0) {
        tovra_serve_shutdown(fd);
        server.join();
    }
    tovra_close(core);
    if (fd >= 0)
        removeSocket(socketPath);
    std::printf("tovra: stopped\n");
    return 0;
}
