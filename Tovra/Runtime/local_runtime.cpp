#include "Tovra/Runtime/local_runtime.h"

#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/waiting_pool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovra::host {

namespace {

// The core's verbs may run script engines that want a deep stack of their own; a request runs
// on one of these long-lived threads while its caller waits.
WaitingPool &dispatchPool() {
    static WaitingPool *pool = new WaitingPool(WaitingPool::Limits{});
    return *pool;
}

std::optional<std::string> take(char *text) {
    if (text == nullptr)
        return std::nullopt;
    std::string out(text);
    tovra_free_string(text);
    return out;
}

} // namespace

std::string LocalRuntime::dataDirFromEnvironment() {
    if (const char *d = std::getenv("TOVRA_DATA_DIR"); d && d[0])
        return d;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.tovra";
}

namespace {
std::atomic<LocalRuntime *> made{nullptr};
}

LocalRuntime &LocalRuntime::shared() {
    static LocalRuntime *instance = [] {
        auto *r = new LocalRuntime(dataDirFromEnvironment(), RuntimeSupervisor::shared());
        made.store(r);
        return r;
    }();
    return *instance;
}

LocalRuntime *LocalRuntime::ifMade() { return made.load(); }

LocalRuntime::LocalRuntime(std::string dataDir, RuntimeSupervisor &supervisor) : dataDir_(std::move(dataDir)) {
    {
        MainThreadCoreCall counted;
        handle_ = tovra_open(dataDir_.c_str());
    }
    if (handle_ == nullptr) {
        hostLog("[local-runtime] tovra_open(" + dataDir_ + ") FAILED");
        return;
    }
    socketPath_ = dataDir_ + "/tovra.sock";
    // A stale socket of an earlier run is replaced by the server itself; anything else at
    // that path is the user's and stays (serving then fails and says so).
    serverFd_ = tovra_serve_start(handle_, socketPath_.c_str());
    if (serverFd_ < 0) {
        // The program checks the path before it gets here; whatever else failed, clients
        // cannot reach this runtime, and that is said as the error it is.
        std::string line = "[local-runtime] error: no socket at " + socketPath_ +
                           ": clients cannot connect to this runtime (tovra_serve_start failed, code " +
                           std::to_string(serverFd_) + ")";
        hostLog(line);
        std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        void *h = handle_;
        int32_t fd = serverFd_;
        std::thread([h, fd] { tovra_serve_run(h, fd, nullptr); }).detach();
    }
    tovra_mcp_start(handle_);
    // After serving: the server installs a host hook of its own, and this one replaces it.
    tovra_set_host_invoke(handle_, nullptr, localHostInvoke);
    arm_ = std::make_shared<SchedulerArm>(handle_, "user");
    supervisor.registerSchedulerArm(arm_);
}

void LocalRuntime::stopServing() {
    if (serverFd_ < 0)
        return;
    tovra_serve_shutdown(serverFd_);
    serverFd_ = -1;
    // Only while it still is a socket: the path is the user's directory's.
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(socketPath_.c_str());
}

void LocalRuntime::packagesChanged(void *self) {
    if (auto &fn = static_cast<LocalRuntime *>(self)->packagesChanged_)
        fn();
}

void LocalRuntime::onPackagesChanged(std::function<void()> fn) {
    if (handle_ == nullptr)
        return;
    // The core holds its lock around the callback, so the swap cannot meet a call in progress.
    tovra_set_packages_changed(handle_, nullptr, nullptr);
    packagesChanged_ = std::move(fn);
    if (packagesChanged_)
        tovra_set_packages_changed(handle_, this, packagesChanged);
}

void LocalRuntime::tovraRemoved(void *self, const char *appId) {
    if (auto &fn = static_cast<LocalRuntime *>(self)->tovraRemoved_; fn && appId)
        fn(appId);
}

void LocalRuntime::onTovraRemoved(std::function<void(const std::string &)> fn) {
    if (handle_ == nullptr)
        return;
    tovra_set_tovra_removed(handle_, nullptr, nullptr);
    tovraRemoved_ = std::move(fn);
    if (tovraRemoved_)
        tovra_set_tovra_removed(handle_, this, tovraRemoved);
}

std::shared_ptr<LocalTovraClient> LocalTovraClient::make() {
    void *h = LocalRuntime::shared().handle();
    if (h == nullptr)
        return nullptr;
    return std::make_shared<LocalTovraClient>(h);
}

std::optional<std::string> LocalTovraClient::dispatch(const std::string &appId, const std::string &requestJson) {
    MainThreadCoreCall counted;
    return take(tovra_bridge_dispatch_session(handle_, windowId_, appId.c_str(), requestJson.c_str()));
}

bool postOnDispatchThread(std::function<void()> work) { return dispatchPool().post(std::move(work)); }

std::string LocalTovraClient::dispatchInproc(const std::string &request) {
    MainThreadCoreCall counted;
    std::string slot = R"({"ok":false,"error":{"code":"INTERNAL","message":"dispatch thread failed"}})";
    dispatchPool().run([&] {
        // A confirmation asked from inside this call must know the main thread waits on it.
        ServingMainThread serving(counted.onMainThread());
        char *reply = tovra_dispatch_inproc(handle_, request.data(), request.size());
        if (reply == nullptr) {
            slot = R"({"ok":false,"error":{"code":"INTERNAL","message":"dispatch failed"}})";
            return;
        }
        slot = reply;
        tovra_free_string(reply);
    });
    return slot;
}

bool LocalTovraClient::openWindow(const std::string &appId, WindowSinkFn sink, void *sinkCtx) {
    MainThreadCoreCall counted;
    uint64_t id = tovra_window_attach(handle_, appId.c_str(), sink, sinkCtx, "main");
    if (id == 0)
        return false;
    windowId_ = id;
    return true;
}

void LocalTovraClient::closeWindow() {
    if (windowId_ == 0)
        return;
    MainThreadCoreCall counted;
    tovra_window_detach(handle_, windowId_);
    windowId_ = 0;
}

bool LocalTovraClient::stateMutate(const std::string &path, const std::string &valueJson, bool emit) {
    MainThreadCoreCall counted;
    return tovra_state_mutate(handle_, windowId_, path.c_str(), valueJson.c_str(), emit);
}

bool LocalTovraClient::stateBootstrapNamespace(const std::string &ns, const std::string &valueJson) {
    MainThreadCoreCall counted;
    return tovra_state_bootstrap_namespace(handle_, windowId_, ns.c_str(), valueJson.c_str());
}

std::optional<std::string> LocalTovraClient::dispatchHandler(const std::string &appId, const std::string &handlerJson,
                                                             const std::optional<std::string> &scopeExtraJson) {
    MainThreadCoreCall counted;
    return take(tovra_dispatch_handler(handle_, windowId_, appId.c_str(), handlerJson.c_str(),
                                       scopeExtraJson ? scopeExtraJson->c_str() : nullptr));
}

std::optional<std::string> LocalTovraClient::stateSnapshot() {
    MainThreadCoreCall counted;
    return take(tovra_state_snapshot(handle_, windowId_));
}

} // namespace tovra::host
