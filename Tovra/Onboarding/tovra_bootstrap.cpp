#include "Tovra/Onboarding/tovra_bootstrap.h"

#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Services/notifications.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovra::host::TovraBootstrap {

namespace {
std::string homeTovra() {
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.tovra";
}
} // namespace

std::string markerPath() { return homeTovra() + "/initialized"; }

bool isInitialized() {
    struct stat st {};
    return ::stat(markerPath().c_str(), &st) == 0;
}

void markInitialized() {
    // The host's own directory: only the user reads it, as the runtime keeps it.
    ::mkdir(homeTovra().c_str(), 0700);
    // Non-blocking: a pipe put at the marker has no reader, and the open would wait for one.
    int fd = ::open(markerPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0)
        ::close(fd);
}

std::optional<std::string> systemTovrasDir(const std::optional<std::string> &resourceDir) {
    if (!resourceDir || resourceDir->empty())
        return std::nullopt;
    return *resourceDir + "/tovras/system";
}

void requestNotificationPermission(std::function<void(bool)> completion) {
    std::thread([completion = std::move(completion)]() mutable {
        std::shared_ptr<TovraNotifications> n = TovraNotifications::shared();
        bool granted = n && n->requestPermission();
        postToMain([completion = std::move(completion), granted] { completion(granted); });
    }).detach();
}

} // namespace tovra::host::TovraBootstrap
