#include "core/scripts/scheduler_children.h"

#include "core/base/child_groups.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace tovra::scheduler {

Result<Child> ScriptChildren::spawn(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                                    StdioMode in, StdioMode out, StdioMode err) {
    // Held across the start, so signalAll never misses a child that is being born.
    std::lock_guard lock(mutex_);
    if (ending_)
        return fail(Error::SpawnFailed);
    // A script waits for its child on the thread that started it: the child may end with it.
    Child child = TRY(spawnEndingWithCaller(argv, env, cwd, in, out, err));
    pids_.insert(child.pid);
    return child;
}

void ScriptChildren::forget(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.erase(pid);
}

namespace {

// Waits for the child's exit without reaping it, so that its pid (and group) stay its own.
void awaitExit(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

} // namespace

void ScriptChildren::endChild(Child &child) {
    if (child.pid > 0) {
        signalChildGroup(child.pid, SIGTERM);
        awaitExit(child.pid);
        endChildGroup(child.pid); // what it started goes with it
        forget(child.pid);
    }
    Io::endChild(child);
}

Result<int> ScriptChildren::waitChild(Child &child) {
    if (child.pid > 0) {
        awaitExit(child.pid);
        endChildGroup(child.pid); // what it started goes with it
        forget(child.pid);
    }
    return Io::waitChild(child);
}

void ScriptChildren::signalAll(int signal) {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (pid_t pid : pids_)
        signalChildGroup(pid, signal);
}

size_t ScriptChildren::running() const {
    std::lock_guard lock(mutex_);
    return pids_.size();
}

} // namespace tovra::scheduler
