#include "core/api/notify_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tovra::api {

bool NotifyStore::wanted() {
    const char *v = std::getenv("TOVRA_TEST_NOTIFY");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

std::string NotifyStore::post(const std::string &appId, StoredNotification n) {
    if (n.id.empty()) {
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        n.id = ids_.next(now < 0 ? 0 : now);
    }
    std::lock_guard lock(mutex_);
    auto &list = byApp_[appId];
    for (auto &existing : list) {
        if (existing.id == n.id) {
            existing = std::move(n);
            return existing.id;
        }
    }
    list.push_back(std::move(n));
    return list.back().id;
}

void NotifyStore::cancel(const std::string &appId, const std::string &id) {
    std::lock_guard lock(mutex_);
    auto it = byApp_.find(appId);
    if (it == byApp_.end())
        return;
    std::erase_if(it->second, [&](const StoredNotification &n) { return n.id == id; });
}

std::vector<std::string> NotifyStore::list(const std::string &appId) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    auto it = byApp_.find(appId);
    if (it != byApp_.end())
        for (const auto &n : it->second)
            ids.push_back(n.id);
    return ids;
}

} // namespace tovra::api
