#include "Tovra/Runtime/main_queue.h"

#include "Tovra/Runtime/host_log.h"

#include <mutex>

namespace tovra::host {

namespace {
std::mutex m;
MainPoster poster;
std::function<void(const std::string &)> openTovra;
} // namespace

void setMainPoster(MainPoster p) {
    std::lock_guard lock(m);
    poster = std::move(p);
}

bool postToMain(std::function<void()> work) {
    MainPoster p;
    {
        std::lock_guard lock(m);
        p = poster;
    }
    if (!p)
        return false;
    p(std::move(work));
    return true;
}

void setOpenTovraHandler(std::function<void(const std::string &)> handler) {
    std::lock_guard lock(m);
    openTovra = std::move(handler);
}

void postOpenTovra(const std::string &appId) {
    bool queued = postToMain([appId] {
        std::function<void(const std::string &)> h;
        {
            std::lock_guard lock(m);
            h = openTovra;
        }
        if (h)
            h(appId);
        else
            hostLog("[navigator] open " + appId + ": no window opener");
    });
    if (!queued)
        hostLog("[navigator] open " + appId + ": no main loop");
}

} // namespace tovra::host
