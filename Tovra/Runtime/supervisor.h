// Every runtime the host runs in its own process: the user runtime's client, the development
// runtimes a developer tool starts with "host.daemon.spawn", and the scheduler timers.
#pragma once

#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/scheduler_arm.h"
#include "Tovra/Runtime/tovra_client.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::host {

class RuntimeSupervisor {
public:
    RuntimeSupervisor() = default;
    // Asks every development server to stop and waits for their teardowns.
    ~RuntimeSupervisor();
    static RuntimeSupervisor &shared();

    // Starts the user runtime in this process and publishes its client (or logs why not).
    void ensureUserRuntime();
    // The id of the new runtime, 0 when it could not start (logged).
    int32_t startDevRuntime(const std::string &dataDir, const std::string &socket, const std::string &label,
                            bool noJobs);
    bool stopBySocket(const std::string &socket);
    void stopById(int32_t id);
    void registerSchedulerArm(std::shared_ptr<SchedulerArm> arm);
    void unregisterSchedulerArm(const SchedulerArm *arm);
    void rearmAll();
    // Asks every development server to stop; the user runtime is left alone.
    void reapAll();
    // Waits until no development runtime is left (tests and quit).
    bool waitAllTornDown(std::chrono::milliseconds limit);

    void setUserDataDir(std::string dir) { userDataDir_ = std::move(dir); }
    const std::string &userDataDir() const { return userDataDir_; }
    std::shared_ptr<TovraClient> userClient() const { return userClient_; }
    size_t armCount() const;

private:
    struct DevRuntime {
        int32_t id = 0;
        void *handle = nullptr;
        int32_t serverFd = -1; // -1 once stopping: the core may close it and the number be reused
        std::string dataDir, socket, label;
        std::shared_ptr<SchedulerArm> arm;
        std::unique_ptr<HostInvokeScope> scopeBox;
    };
    // Why a developer-named data directory or socket path must not be used, or "".
    std::string refusePaths(const std::string &dataDir, const std::string &socket) const;
    void linkPlugins(const std::string &dataDir) const;
    void serveAndTearDown(int32_t id, void *handle, int32_t fd, std::string dataDir, std::string socket,
                          std::shared_ptr<SchedulerArm> arm);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<SchedulerArm>> schedulerArms_;
    std::map<int32_t, DevRuntime> devRuntimes_;
    int32_t devIdCounter_ = 0;
    int running_ = 0; // server threads not yet finished
    std::string userDataDir_;
    std::shared_ptr<TovraClient> userClient_;
};

} // namespace tovra::host
