#include "core/scripts/host_spawn.h"

#include "core/base/child_groups.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::scripts {

namespace {

std::string joinPath(std::string_view dir, std::string_view cmd) {
    std::string p(dir);
    if (p.ends_with('/') && cmd.starts_with('/'))
        p.pop_back();
    else if (!p.ends_with('/') && !cmd.starts_with('/'))
        p += '/';
    p += cmd;
    return p;
}

// Writing to a child that closed its end raises SIGPIPE, which would end the whole process
// where the host does not ignore it: the write runs with it blocked and a pending one is
// taken back before the mask is restored.
ssize_t writeNoSigpipe(int fd, const char *data, size_t n) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    ssize_t w = ::write(fd, data, n);
    int saved = errno;
    if (w < 0 && saved == EPIPE) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return w;
}

struct Stream {
    int *fd;
    OutputSink *sink;
    size_t taken = 0;
};

} // namespace

std::string resolveOnPath(std::string_view cmd, const EnvMap &env) {
    if (cmd.find('/') != std::string_view::npos)
        return std::string(cmd);
    auto path = env.find("PATH");
    if (path == env.end())
        return std::string(cmd);
    std::string_view rest = path->second;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        std::string candidate = joinPath(dir, cmd);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string(cmd);
}

std::string_view spawnFailureMessage(SpawnFailure f) {
    switch (f) {
    case SpawnFailure::Spawn: return "spawn failed";
    case SpawnFailure::StdinWrite: return "stdin write failed";
    case SpawnFailure::Wait: return "wait failed";
    case SpawnFailure::TimedOut: return "ScriptTimeout";
    case SpawnFailure::TooLarge: return "ResourceTooLarge";
    }
    return "spawn failed";
}

std::expected<SpawnOutcome, SpawnFailure> runChild(Io &io, const std::vector<std::string> &argv, const EnvMap &env,
                                                   std::optional<std::string_view> input, OutputSink &out,
                                                   OutputSink &err, const SpawnLimits &limits) {
    auto started = io.spawn(argv, env, nullptr, input ? StdioMode::Pipe : StdioMode::Ignore, StdioMode::Pipe,
                            StdioMode::Pipe);
    if (!started)
        return std::unexpected(SpawnFailure::Spawn);
    Child child = *started;
    auto failWith = [&](SpawnFailure f) {
        io.endChild(child);
        return std::unexpected(f);
    };
    // SIGTERM, SIGKILL after the grace; the pipes are let go at once, since a grandchild may
    // hold them open long after.
    auto endWithin = [&](SpawnFailure f) {
        for (int *fd : {&child.stdinFd, &child.stdoutFd, &child.stderrFd}) {
            io.closeFd(*fd);
            *fd = -1;
        }
        signalChildGroup(child.pid, SIGTERM); // its own children too, when it leads a group
        auto killAt = std::chrono::steady_clock::now() + limits.termGrace;
        for (;;) {
            siginfo_t info{};
            int rc = ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((rc == 0 && info.si_pid == child.pid) || (rc < 0 && errno != EINTR))
                break;
            if (std::chrono::steady_clock::now() >= killAt) {
                signalChildGroup(child.pid, SIGKILL);
                break;
            }
            ::usleep(10'000);
        }
        (void)io.waitChild(child);
        return std::unexpected(f);
    };

    SpawnOutcome outcome;
    std::string_view pending = input.value_or("");
    if (child.stdinFd >= 0) {
        ::fcntl(child.stdinFd, F_SETFL, ::fcntl(child.stdinFd, F_GETFL) | O_NONBLOCK);
        if (pending.empty()) {
            io.closeFd(child.stdinFd);
            child.stdinFd = -1;
        }
    }
    Stream streams[2] = {{&child.stdoutFd, &out}, {&child.stderrFd, &err}};
    for (Stream &st : streams)
        (void)::fcntl(*st.fd, F_SETPIPE_SZ, int(kOutputReadBytes)); // fewer wake-ups for big outputs; best effort
    while (child.stdinFd >= 0 || child.stdoutFd >= 0 || child.stderrFd >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        int inSlot = -1, outSlot[2] = {-1, -1};
        if (child.stdinFd >= 0) {
            inSlot = int(n);
            fds[n++] = {child.stdinFd, POLLOUT, 0};
        }
        for (int s = 0; s < 2; ++s)
            if (*streams[s].fd >= 0) {
                outSlot[s] = int(n);
                fds[n++] = {*streams[s].fd, POLLIN, 0};
            }
        int timeout = -1;
        if (limits.deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return endWithin(SpawnFailure::TimedOut);
            timeout = int(std::min<int64_t>(left.count(), 60'000));
        }
        int ready = ::poll(fds, n, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return failWith(input ? SpawnFailure::StdinWrite : SpawnFailure::Spawn);
        }
        if (ready == 0)
            continue; // the deadline is tested again
        if (inSlot >= 0 && fds[inSlot].revents != 0) {
            // A 4096-byte step keeps each write within one pipe buffer's worth.
            ssize_t w = writeNoSigpipe(child.stdinFd, pending.data(), std::min<size_t>(pending.size(), 4096));
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return failWith(SpawnFailure::StdinWrite);
            if (w > 0)
                pending.remove_prefix(size_t(w));
            if (pending.empty()) {
                io.closeFd(child.stdinFd);
                child.stdinFd = -1;
            }
        }
        for (int s = 0; s < 2; ++s) {
            if (outSlot[s] < 0 || fds[outSlot[s]].revents == 0)
                continue;
            Stream &st = streams[s];
            std::span<char> room = st.sink->room();
            ssize_t r = ::read(*st.fd, room.data(), std::min(room.size(), kOutputReadBytes));
            if (r > 0) {
                st.taken += size_t(r);
                if (st.taken > limits.maxOutputBytes)
                    return endWithin(SpawnFailure::TooLarge);
                st.sink->took(size_t(r));
            }
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
                // End of the stream, or a read error, which keeps what was read.
                io.closeFd(*streams[s].fd);
                *streams[s].fd = -1;
            }
        }
    }
    // Both outputs ended: the child has closed them, and normally exited too.
    if (limits.deadline) {
        for (useconds_t pause = 100;; pause = std::min<useconds_t>(pause * 2, 10'000)) {
            siginfo_t info{};
            int rc = ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((rc == 0 && info.si_pid == child.pid) || (rc < 0 && errno != EINTR))
                break;
            if (std::chrono::steady_clock::now() >= *limits.deadline)
                return endWithin(SpawnFailure::TimedOut);
            ::usleep(pause);
        }
    }
    auto code = io.waitChild(child);
    if (!code)
        return failWith(input ? SpawnFailure::Wait : SpawnFailure::Spawn);
    outcome.code = *code;
    return outcome;
}

} // namespace tovra::scripts
