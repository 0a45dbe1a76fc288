#include "core/runtime/subscriptions.h"

namespace tovra::runtime {

std::string SubscriptionRegistry::key(std::string_view appId, std::string_view collection) {
    std::string k;
    k.reserve(appId.size() + collection.size() + 1);
    k += appId;
    k += '\x1F';
    k += collection;
    return k;
}

void SubscriptionRegistry::add(Subscription s) { addBounded(std::move(s), SIZE_MAX); }

bool SubscriptionRegistry::addBounded(Subscription s, size_t maxPerWindow) {
    std::string k = key(s.appId, s.collection);
    std::lock_guard lock(mutex_);
    size_t &held = perWindow_[s.windowId];
    if (held >= maxPerWindow)
        return false;
    byKey_[k].push_back(std::move(s));
    ++held;
    return true;
}

template <class Pred> void SubscriptionRegistry::eraseIf(Pred pred) {
    auto counted = [&](const Subscription &s) {
        if (!pred(s))
            return false;
        if (auto w = perWindow_.find(s.windowId); w != perWindow_.end() && --w->second == 0)
            perWindow_.erase(w);
        return true;
    };
    for (auto it = byKey_.begin(); it != byKey_.end();) {
        std::erase_if(it->second, counted);
        it = it->second.empty() ? byKey_.erase(it) : std::next(it);
    }
}

bool SubscriptionRegistry::remove(std::string_view appId, std::string_view id) {
    std::lock_guard lock(mutex_);
    size_t before = 0, after = 0;
    for (auto &[k, list] : byKey_)
        before += list.size();
    eraseIf([&](const Subscription &s) { return s.id == id && s.appId == appId; });
    for (auto &[k, list] : byKey_)
        after += list.size();
    return after < before;
}

void SubscriptionRegistry::removeWindow(uint64_t windowId) {
    std::lock_guard lock(mutex_);
    eraseIf([&](const Subscription &s) { return s.windowId == windowId; });
}

void SubscriptionRegistry::removeApp(std::string_view appId) {
    std::lock_guard lock(mutex_);
    eraseIf([&](const Subscription &s) { return s.appId == appId; });
}

std::vector<Subscription> SubscriptionRegistry::of(std::string_view k) const {
    std::lock_guard lock(mutex_);
    auto it = byKey_.find(std::string(k));
    return it == byKey_.end() ? std::vector<Subscription>{} : it->second;
}

std::vector<std::string> SubscriptionRegistry::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(byKey_.size());
    for (auto &[k, list] : byKey_)
        out.push_back(k);
    return out;
}

size_t SubscriptionRegistry::size() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto &[k, list] : byKey_)
        n += list.size();
    return n;
}

} // namespace tovra::runtime
