#include "core/scripts/scheduler_children.h"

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

void ScriptChildren::endChild(Child &child) {
    forget(child.pid);
    Io::endChild(child);
}

Result<int> ScriptChildren::waitChild(Child &child) {
    if (child.pid > 0) {
        // Waits for the exit without reaping, so the pid stays the child's until it is forgotten.
        siginfo_t info{};
        while (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        forget(child.pid);
    }
    return Io::waitChild(child);
}

void ScriptChildren::signalAll(int signal) {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (pid_t pid : pids_)
        ::kill(pid, signal);
}

size_t ScriptChildren::running() const {
    std::lock_guard lock(mutex_);
    return pids_.size();
}

} // namespace tovra::scheduler
