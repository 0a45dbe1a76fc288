// Change announcements that views subscribe to. A Subscription ends when it is released.
// Main thread only, like everything that announces. No name here is one of the words that
// Qt defines as macros (slots, signals, emit), so Qt headers may come first.
#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tovra::native {

class Signal {
    struct Slots {
        std::map<uint64_t, std::function<void()>> fns;
        uint64_t next = 1;
    };

public:
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<Slots> held, uint64_t id) : slots_(std::move(held)), id_(id) {}
        Subscription(Subscription &&o) noexcept : slots_(std::move(o.slots_)), id_(o.id_) { o.id_ = 0; }
        Subscription &operator=(Subscription &&o) noexcept {
            if (this != &o) {
                reset();
                slots_ = std::move(o.slots_);
                id_ = o.id_;
                o.id_ = 0;
            }
            return *this;
        }
        ~Subscription() { reset(); }
        void reset() {
            if (auto s = slots_.lock())
                s->fns.erase(id_);
            slots_.reset();
            id_ = 0;
        }

    private:
        std::weak_ptr<Slots> slots_;
        uint64_t id_ = 0;
    };

    [[nodiscard]] Subscription subscribe(std::function<void()> fn) {
        uint64_t id = slots_->next++;
        slots_->fns.emplace(id, std::move(fn));
        return Subscription(slots_, id);
    }

    void announce() const {
        // A callback may subscribe or unsubscribe: walk by key, not by iterator.
        auto held = slots_;
        for (uint64_t id = 0;;) {
            auto it = held->fns.upper_bound(id);
            if (it == held->fns.end())
                break;
            id = it->first;
            auto fn = it->second;
            fn();
        }
    }

private:
    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

} // namespace tovra::native
