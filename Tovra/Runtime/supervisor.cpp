#include "Tovra/Runtime/supervisor.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/notification_center.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovra::host {

namespace fs = std::filesystem;

namespace {

void devWatchClosedNoop() {}

std::string lastComponent(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string normal(const std::string &p) {
    std::string s = fs::path(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Whether inner is outer or lies below it.
bool within(const std::string &inner, const std::string &outer) {
    if (outer.empty())
        return false;
    if (outer == "/")
        return true;
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
}

} // namespace

RuntimeSupervisor &RuntimeSupervisor::shared() {
    static RuntimeSupervisor *instance = new RuntimeSupervisor(); // lives as long as the process
    return *instance;
}

RuntimeSupervisor::~RuntimeSupervisor() {
    reapAll();
    waitAllTornDown(std::chrono::minutes(5));
}

void RuntimeSupervisor::ensureUserRuntime() {
    userDataDir_ = LocalRuntime::dataDirFromEnvironment();
    auto client = LocalTovraClient::make();
    if (!client) {
        hostLog("[user-runtime] LocalTovraClient init FAILED (tovra_open returned nil)");
        return;
    }
    userClient_ = std::move(client);
    hostLog("[user-runtime] in-proc LocalTovraClient READY");
    NotificationCenter::shared().post({std::string(kConnectionStateChanged), this, ""});
}

std::string RuntimeSupervisor::refusePaths(const std::string &dataDir, const std::string &socket) const {
    // A development runtime's data directory is deleted at its teardown: it must never be one
    // that holds the user's own data.
    if (dataDir.empty() || dataDir[0] != '/')
        return "data directory is not absolute";
    std::string dir = normal(dataDir);
    if (dir == "/")
        return "data directory is /";
    const char *home = std::getenv("HOME");
    if (home && home[0] && within(normal(home), dir))
        return "data directory is or holds the home directory";
    if (!userDataDir_.empty()) {
        std::string user = normal(userDataDir_);
        if (within(dir, user) || within(user, dir))
            return "data directory overlaps the user data directory";
    }
    struct stat st;
    if (::lstat(socket.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
        return "socket path holds something that is not a socket";
    return "";
}

void RuntimeSupervisor::linkPlugins(const std::string &dataDir) const {
    std::error_code ec;
    fs::create_directories(dataDir + "/plugins", ec);
    if (userDataDir_.empty())
        return;
    for (const auto &entry : fs::directory_iterator(userDataDir_ + "/plugins", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        fs::path target = fs::path(dataDir) / "plugins" / name;
        std::error_code e2;
        if (fs::symlink_status(target, e2).type() != fs::file_type::not_found)
            continue;
        fs::create_symlink(entry.path(), target, e2);
    }
}

int32_t RuntimeSupervisor::startDevRuntime(const std::string &dataDir, const std::string &socket,
                                           const std::string &label, bool noJobs) {
    if (std::string why = refusePaths(dataDir, socket); !why.empty()) {
        hostLog("[dev-runtime] refused data=" + dataDir + " socket=" + socket + ": " + why);
        return 0;
    }
    linkPlugins(dataDir);
    void *handle = tovra_open(dataDir.c_str());
    if (handle == nullptr) {
        hostLog("[dev-runtime] tovra_open(" + dataDir + ") FAILED");
        return 0;
    }
    int32_t fd = tovra_serve_start(handle, socket.c_str());
    if (fd < 0) {
        hostLog("[dev-runtime] tovra_serve_start(" + socket + ") failed fd=" + std::to_string(fd));
        tovra_close(handle);
        return 0;
    }
    auto box = std::make_unique<HostInvokeScope>(HostInvokeScope{"remote:" + lastComponent(socket), this});
    tovra_set_host_invoke(handle, box.get(), localHostInvoke);
    tovra_mcp_register_runtime(handle);

    int32_t id;
    {
        std::lock_guard lock(lock_);
        id = ++devIdCounter_;
        // Runtimes of the same label are stopped: a new development build replaces the old.
        // The shutdown happens under the lock so that a teardown cannot close the descriptor
        // (and let its number be reused) in between.
        for (auto &[oldId, rt] : devRuntimes_) {
            if (rt.label != label || rt.serverFd < 0)
                continue;
            hostLog("[dev-runtime] evicting stale handle id=" + std::to_string(oldId) + " label=" + label +
                    " (new dev for same app)");
            tovra_serve_shutdown(rt.serverFd);
        }
        DevRuntime &rec = devRuntimes_[id];
        rec.id = id;
        rec.handle = handle;
        rec.serverFd = fd;
        rec.dataDir = dataDir;
        rec.socket = socket;
        rec.label = label;
        rec.scopeBox = std::move(box);
        ++running_;
    }
    std::shared_ptr<SchedulerArm> arm;
    if (!noJobs) {
        arm = std::make_shared<SchedulerArm>(handle, "dev." + std::to_string(id));
        {
            std::lock_guard lock(lock_);
            devRuntimes_[id].arm = arm;
        }
        registerSchedulerArm(arm);
    }
    std::thread([this, id, handle, fd, dataDir, socket, arm] { serveAndTearDown(id, handle, fd, dataDir, socket, arm); })
        .detach();
    hostLog("[dev-runtime] id=" + std::to_string(id) + " READY socket=" + socket + " data=" + dataDir +
            " label=" + label);
    return id;
}

void RuntimeSupervisor::serveAndTearDown(int32_t id, void *handle, int32_t fd, std::string dataDir,
                                         std::string socket, std::shared_ptr<SchedulerArm> arm) {
    tovra_serve_run(handle, fd, devWatchClosedNoop);
    {
        std::lock_guard lock(lock_);
        devRuntimes_[id].serverFd = -1;
    }
    tovra_mcp_unregister_runtime(handle);
    if (arm) {
        arm->stop(); // waits for a tick in progress before the core closes
        unregisterSchedulerArm(arm.get());
    }
    tovra_close(handle);
    struct stat st;
    if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(socket.c_str());
    std::error_code ec;
    fs::remove_all(dataDir, ec);
    {
        std::lock_guard lock(lock_);
        devRuntimes_.erase(id);
    }
    hostLog("[dev-runtime] id=" + std::to_string(id) + " torn down (socket=" + socket + ")");
    std::lock_guard lock(lock_);
    --running_;
    changed_.notify_all();
}

bool RuntimeSupervisor::stopBySocket(const std::string &socket) {
    std::lock_guard lock(lock_);
    for (auto &[id, rt] : devRuntimes_)
        if (rt.socket == socket && rt.serverFd >= 0) {
            tovra_serve_shutdown(rt.serverFd);
            return true;
        }
    return false;
}

void RuntimeSupervisor::stopById(int32_t id) {
    std::lock_guard lock(lock_);
    auto it = devRuntimes_.find(id);
    if (it != devRuntimes_.end() && it->second.serverFd >= 0)
        tovra_serve_shutdown(it->second.serverFd);
}

void RuntimeSupervisor::reapAll() {
    std::lock_guard lock(lock_);
    for (auto &[id, rt] : devRuntimes_)
        if (rt.serverFd >= 0)
            tovra_serve_shutdown(rt.serverFd);
}

bool RuntimeSupervisor::waitAllTornDown(std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return running_ == 0; });
}

void RuntimeSupervisor::registerSchedulerArm(std::shared_ptr<SchedulerArm> arm) {
    std::lock_guard lock(lock_);
    schedulerArms_.push_back(std::move(arm));
}

void RuntimeSupervisor::unregisterSchedulerArm(const SchedulerArm *arm) {
    std::lock_guard lock(lock_);
    std::erase_if(schedulerArms_, [&](const auto &a) { return a.get() == arm; });
}

void RuntimeSupervisor::rearmAll() {
    std::vector<std::shared_ptr<SchedulerArm>> copy;
    {
        std::lock_guard lock(lock_);
        copy = schedulerArms_;
    }
    for (auto &a : copy)
        a->arm();
}

size_t RuntimeSupervisor::armCount() const {
    std::lock_guard lock(lock_);
    return schedulerArms_.size();
}

} // namespace tovra::host
