#include "core/servers/mcp_registry.h"

namespace tovra::mcp {

Lease::Lease(Lease &&other) noexcept
    : registry_(other.registry_), key_(other.key_), core_(std::move(other.core_)) {
    other.registry_ = nullptr;
    other.core_.reset();
}

Lease &Lease::operator=(Lease &&other) noexcept {
    if (this != &other) {
        release();
        registry_ = other.registry_;
        key_ = other.key_;
        core_ = std::move(other.core_);
        other.registry_ = nullptr;
        other.core_.reset();
    }
    return *this;
}

void Lease::release() {
    if (registry_ == nullptr)
        return;
    registry_->releaseKey(key_);
    registry_ = nullptr;
    core_.reset();
}

RuntimeRegistry &RuntimeRegistry::process() {
    static RuntimeRegistry *r = new RuntimeRegistry; // never destroyed: server threads outlive statics
    return *r;
}

void RuntimeRegistry::setMain(const void *key, std::shared_ptr<McpCore> core) {
    std::lock_guard lock(mu_);
    main_ = {key, std::move(core)};
}

void RuntimeRegistry::add(const void *key, std::shared_ptr<McpCore> core) {
    if (key == nullptr || !core)
        return;
    std::lock_guard lock(mu_);
    for (Entry &e : slots_) {
        if (!e.core) {
            e = {key, std::move(core)};
            return;
        }
    }
}

void RuntimeRegistry::remove(const void *key, bool withMain) {
    std::unique_lock lock(mu_);
    for (Entry &e : slots_)
        if (e.core && e.key == key)
            e = {};
    if (withMain && main_.core && main_.key == key)
        main_ = {};
    released_.wait(lock, [&] { return !leases_.contains(key); });
}

Lease RuntimeRegistry::leaseLocked(const Entry &e) {
    Lease l;
    if (!e.core)
        return l;
    ++leases_[e.key];
    l.registry_ = this;
    l.key_ = e.key;
    l.core_ = e.core;
    return l;
}

RuntimeRegistry::Copy RuntimeRegistry::copy() {
    Copy c;
    std::lock_guard lock(mu_);
    c.main = leaseLocked(main_);
    for (size_t i = 0; i < kSlots; ++i)
        c.slots[i] = leaseLocked(slots_[i]);
    return c;
}

void RuntimeRegistry::releaseKey(const void *key) {
    std::lock_guard lock(mu_);
    auto it = leases_.find(key);
    if (it == leases_.end())
        return;
    if (--it->second == 0) {
        leases_.erase(it);
        released_.notify_all();
    }
}

} // namespace tovra::mcp
