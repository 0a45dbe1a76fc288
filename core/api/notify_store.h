// Notifications kept in memory instead of going to the host, for headless runs and tests
// (TOVRA_TEST_NOTIFY). Guarded by its own mutex.
#pragma once

#include "core/base/ulid.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::api {

struct StoredNotification {
    std::string id;
    std::string title;
    std::string body;
    std::string url;
    int64_t atMs = 0;
    std::string repeat;
    std::string actionsJson; // the actions as given, compact JSON; empty when none
};

class NotifyStore {
public:
    // Whether TOVRA_TEST_NOTIFY asks for the store: set, not empty and not "0".
    static bool wanted();

    // A missing id gets a new identifier; the same app and id replace the earlier one in place.
    // Returns the id used.
    std::string post(const std::string &appId, StoredNotification n);
    void cancel(const std::string &appId, const std::string &id);
    std::vector<std::string> list(const std::string &appId) const;
    std::string status() const { return "granted"; }
    bool requestPermission() const { return true; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<StoredNotification>> byApp_;
    IdGenerator ids_;
};

} // namespace tovra::api
