// The I/O interface that every script of a handle gets. It is the plain one, with children
// that are killed when the thread that started them ends (so with the process, also when it
// is killed outright), and it keeps the ids of the children not yet reaped, so closing the
// handle can end a script that waits on a child that never exits.
//
// Guarded by its own mutex. A pid stays listed until its child has exited and is about to be
// reaped, so a signal sent under the mutex never reaches a recycled pid.
#pragma once

#include "core/base/io.h"

#include <atomic>
#include <mutex>
#include <set>

namespace tovra::scheduler {

class ScriptChildren final : public Io {
public:
    // SpawnFailed once ending has begun.
    Result<Child> spawn(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                        StdioMode in, StdioMode out, StdioMode err) override;
    void endChild(Child &child) override;
    Result<int> waitChild(Child &child) override;

    // Refuses new children from now on and sends the signal to every child still listed
    // (and to the groups they lead).
    void signalAll(int signal);
    bool ending() const override { return ending_.load(); }
    size_t running() const;

private:
    void forget(pid_t pid);

    mutable std::mutex mutex_;
    std::set<pid_t> pids_;
    std::atomic<bool> ending_{false};
};

} // namespace tovra::scheduler
