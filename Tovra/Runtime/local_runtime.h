// The user runtime in the host's own process, and the client that drives a core in this
// process through core/tovra.h.
#pragma once

#include "Tovra/Runtime/scheduler_arm.h"
#include "Tovra/Runtime/tovra_client.h"

#include <functional>
#include <memory>
#include <string>

namespace tovra::host {

class RuntimeSupervisor;

class LocalRuntime {
public:
    // TOVRA_DATA_DIR when set and not empty, else $HOME/.tovra.
    static std::string dataDirFromEnvironment();
    // The user runtime, started on first use on dataDirFromEnvironment().
    static LocalRuntime &shared();
    // The user runtime when shared() made it, else nullptr (nothing is opened).
    static LocalRuntime *ifMade();

    // Opens, serves on <dir>/tovra.sock, starts the agent server, installs the host callback
    // and arms the "user" timer, registered with the supervisor. Failures are logged.
    LocalRuntime(std::string dataDir, RuntimeSupervisor &supervisor);
    LocalRuntime(const LocalRuntime &) = delete;
    LocalRuntime &operator=(const LocalRuntime &) = delete;

    void *handle() const { return handle_; }
    const std::string &dataDir() const { return dataDir_; }
    const std::string &socketPath() const { return socketPath_; }
    bool serving() const { return serverFd_ >= 0; }
    // At exit: no new client is taken, and the socket file goes with the server.
    void stopServing();
    // Called on the core's thread after a tovra package was stored or deleted in this
    // runtime, whoever asked (the host, a socket peer, a tovra); it must only hand the news on.
    // Empty stops it: once this returns, the previous one is not running nor called again.
    void onPackagesChanged(std::function<void()> fn);
    // Called on the core's thread, before the uninstall answers, with the id of a tovra that
    // tovra.uninstall removed; it must only hand the news on. Empty stops it, as above.
    void onTovraRemoved(std::function<void(const std::string &appId)> fn);

private:
    static void packagesChanged(void *self);
    static void tovraRemoved(void *self, const char *appId);

    std::string dataDir_;
    std::string socketPath_;
    void *handle_ = nullptr;
    int32_t serverFd_ = -1;
    std::shared_ptr<SchedulerArm> arm_;
    std::function<void()> packagesChanged_; // read by the core's callback, under its lock
    std::function<void(const std::string &)> tovraRemoved_; // the same
};

// Runs work on a thread of the pool the user client's requests run on and returns at once: a
// request the work makes there goes to the core without another thread hand-off. False, with
// work not run, when no thread can start.
bool postOnDispatchThread(std::function<void()> work);

class LocalTovraClient final : public TovraClient {
public:
    // A client of the shared user runtime; nullptr when it has no handle.
    static std::shared_ptr<LocalTovraClient> make();
    explicit LocalTovraClient(void *handle) : handle_(handle) {}
    ~LocalTovraClient() override { closeWindow(); }

    std::optional<std::string> dispatch(const std::string &appId, const std::string &requestJson) override;
    std::string dispatchInproc(const std::string &request) override;
    bool openWindow(const std::string &appId, WindowSinkFn sink, void *sinkCtx) override;
    void closeWindow() override;
    bool stateMutate(const std::string &path, const std::string &valueJson, bool emit) override;
    bool stateBootstrapNamespace(const std::string &ns, const std::string &valueJson) override;
    std::optional<std::string> dispatchHandler(const std::string &appId, const std::string &handlerJson,
                                               const std::optional<std::string> &scopeExtraJson) override;
    std::optional<std::string> stateSnapshot() override;

    uint64_t windowId() const { return windowId_; }

private:
    void *handle_;
    uint64_t windowId_ = 0;
};

} // namespace tovra::host
