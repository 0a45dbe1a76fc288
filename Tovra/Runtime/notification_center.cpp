#include "Tovra/Runtime/notification_center.h"

#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"

#include <vector>

namespace tovra::host {

NotificationCenter &NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

uint64_t NotificationCenter::observe(std::string_view name, Handler handler) {
    std::lock_guard lock(mu_);
    uint64_t token = ++next_;
    observers_.emplace(token, std::make_pair(std::string(name), std::move(handler)));
    return token;
}

void NotificationCenter::remove(uint64_t token) {
    std::lock_guard lock(mu_);
    observers_.erase(token);
}

void NotificationCenter::post(Notification n) {
    if (!isMainThread() && postToMain([this, n] { deliver(n); }))
        return;
    deliver(n);
}

void NotificationCenter::deliver(const Notification &n) {
    // Handlers run outside the lock: they may observe, remove or post themselves.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mu_);
        for (const auto &[token, entry] : observers_)
            if (entry.first == n.name)
                handlers.push_back(entry.second);
    }
    for (const Handler &h : handlers)
        h(n);
}

} // namespace tovra::host
