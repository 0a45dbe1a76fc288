#include "core/base/child_groups.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra {

namespace {

struct Note {
    int32_t add; // 1 add, 0 remove
    int32_t pgid;
};

// The keeper's whole life, in the forked child: raw system calls only (the fork copied a
// process whose other threads may hold any lock, the allocator's included).
[[noreturn]] void keeperMain(int in) {
    // Only our pipe stays open: a descriptor held here would keep a client's connection, a
    // listening socket or an output pipe of this process alive after it.
    if (in != 3) {
        ::syscall(SYS_dup3, in, 3, 0);
        in = 3;
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    for (int fd = 0; fd < 3; ++fd)
        ::syscall(SYS_close, fd);
    // Signals meant for the program (a terminal's Ctrl-C reaches the whole group) are not
    // the keeper's: it ends when the program has ended.
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP && sig != SIGCHLD)
            ::sigaction(sig, &ign, nullptr);
    ::prctl(PR_SET_NAME, "tovra-keeper", 0, 0, 0);
    constexpr int kMax = 4096;
    int32_t groups[kMax];
    int count = 0;
    Note buf[64];
    size_t have = 0; // bytes in buf
    for (;;) {
        long n = ::syscall(SYS_read, in, reinterpret_cast<char *>(buf) + have, sizeof buf - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += size_t(n);
        size_t whole = have / sizeof(Note);
        for (size_t i = 0; i < whole; ++i) {
            if (buf[i].add) {
                if (count < kMax)
                    groups[count++] = buf[i].pgid;
            } else {
                for (int j = 0; j < count; ++j)
                    if (groups[j] == buf[i].pgid) {
                        groups[j] = groups[--count];
                        break;
                    }
            }
        }
        size_t rest = have - whole * sizeof(Note);
        for (size_t b = 0; b < rest; ++b)
            reinterpret_cast<char *>(buf)[b] = reinterpret_cast<char *>(buf)[whole * sizeof(Note) + b];
        have = rest;
    }
    // The program is gone: every group still listed goes with it.
    for (int j = 0; j < count; ++j)
        ::syscall(SYS_kill, -groups[j], SIGKILL);
    ::syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

std::mutex gMu;
int gKeeper = -1; // our end of the keeper's socket
bool gTried = false;

int keeperFd() {
    if (gTried)
        return gKeeper;
    gTried = true;
    // A socket pair rather than a pipe: a keeper that died early costs a failed send, never
    // a SIGPIPE.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    // A grandchild, so that it is never one of our children (nobody here waits for it) and
    // lives on by itself once we are gone.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::syscall(SYS_close, fds[1]);
        long keeper = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (keeper == 0)
            keeperMain(fds[0]);
        ::syscall(SYS_exit_group, keeper < 0 ? 1 : 0);
    }
    ::close(fds[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(fds[1]);
        return -1;
    }
    gKeeper = fds[1];
    return gKeeper;
}

void tell(int32_t add, pid_t pid) {
    std::lock_guard lock(gMu);
    int fd = keeperFd();
    if (fd < 0)
        return;
    Note note{add, int32_t(pid)};
    while (::send(fd, &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

} // namespace

void signalChildGroup(pid_t pid, int signal) {
    if (pid <= 0)
        return;
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

void keepChildGroup(pid_t pid) {
    if (pid > 0)
        tell(1, pid);
}

void endChildGroup(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(-pid, SIGKILL);
    tell(0, pid);
}

} // namespace tovra
