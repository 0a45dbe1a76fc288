// The data subscriptions of windows: which window wants to hear that which collection of
// which tovra changed. Keyed by app id, the byte 0x1F and the collection. Guarded by its
// own mutex, which is never held while anything else runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovra::runtime {

// What one window may hold: every write to a collection sends one event per subscription.
inline constexpr size_t kMaxSubscriptionsPerWindow = 1024;

struct Subscription {
    std::string id;
    std::string appId;
    std::string collection;
    uint64_t windowId = 0;
    std::string queryJson; // "null" when the request had none
};

class SubscriptionRegistry {
public:
    static std::string key(std::string_view appId, std::string_view collection);

    void add(Subscription s);
    // add, unless the window holds maxPerWindow subscriptions already; whether it was added.
    bool addBounded(Subscription s, size_t maxPerWindow);
    // Removes the subscription when it belongs to the tovra; whether one was removed.
    bool remove(std::string_view appId, std::string_view id);
    void removeWindow(uint64_t windowId);
    void removeApp(std::string_view appId);

    // Copies, so the caller can deliver without the mutex.
    std::vector<Subscription> of(std::string_view key) const;
    std::vector<std::string> keys() const;
    size_t size() const;

private:
    template <class Pred> void eraseIf(Pred pred);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<Subscription>> byKey_;
    std::unordered_map<uint64_t, size_t> perWindow_; // subscriptions held by each window
};

} // namespace tovra::runtime
