// The user runtime without windows: opens the core on TOVRA_DATA_DIR or ~/.tovra and runs
// until SIGINT or SIGTERM, then closes it cleanly.
#include "core/tovra.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string dataDirForDisplay() {
    if (const char *d = std::getenv("TOVRA_DATA_DIR"); d && d[0] != '\0')
        return d;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "~") + "/.tovra";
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

    void *core = tovra_open(nullptr);
    if (core == nullptr) {
        std::fprintf(stderr, "tovra: the runtime could not be opened (see the log above)\n");
        return 1;
    }
    std::printf("tovra %s: user runtime on %s (Ctrl-C stops it)\n", tovra_version(), dataDirForDisplay().c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&block, &sig);
    tovra_close(core);
    std::printf("tovra: stopped\n");
    return 0;
}
