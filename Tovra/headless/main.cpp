// The user runtime without windows: opens the core on TOVRA_DATA_DIR or ~/.tovra, serves it
// on tovra.sock in that directory and runs until SIGINT or SIGTERM, then stops the server,
// closes the core and removes the socket file.
#include "core/tovra.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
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
    void *core = tovra_open(dir.c_str());
    if (core == nullptr) {
        std::fprintf(stderr, "tovra: the runtime could not be opened (see the log above)\n");
        return 1;
    }
    // A stale tovra.sock of an earlier run is replaced by the start (only when it is a socket);
    // one that a running runtime still answers on fails it, and the core says so in the log.
    std::string socketPath = dir + "/tovra.sock";
    int32_t fd = tovra_serve_start(core, socketPath.c_str());
    if (fd < 0) {
        std::fprintf(stderr, "tovra: cannot serve on %s (code %d; the reason is logged above)\n", socketPath.c_str(), fd);
        tovra_close(core);
        return 1;
    }
    std::thread server([core, fd] { tovra_serve_run(core, fd, nullptr); });
    std::printf("tovra %s: user runtime on %s\n", tovra_version(), dir.c_str());
    std::printf("tovra: socket %s (Ctrl-C stops it)\n", socketPath.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&block, &sig);
    tovra_serve_shutdown(fd);
    server.join();
    tovra_close(core);
    removeSocket(socketPath);
    std::printf("tovra: stopped\n");
    return 0;
}
