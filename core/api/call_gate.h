// Counts the calls and internal threads in progress on one handle, so that closing the
// handle waits for them instead of freeing what they use. Guarded by its own mutex.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tovra::api {

class CallGate {
public:
    // False once closing has begun: the caller returns its failure value at once.
    bool enter() {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        ++active_;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        if (--active_ == 0 && closing_)
            idle_.notify_all();
    }
    void beginClose() {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    bool closing() const {
        std::lock_guard lock(mutex_);
        return closing_;
    }
    int activeCount() const {
        std::lock_guard lock(mutex_);
        return active_;
    }
    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return active_ == 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool closing_ = false;
    int active_ = 0;
};

// Holds one count for the scope of a C entry.
class GatePass {
public:
    explicit GatePass(CallGate &g) : gate_(g), entered_(g.enter()) {}
    ~GatePass() {
        if (entered_)
            gate_.leave();
    }
    GatePass(const GatePass &) = delete;
    GatePass &operator=(const GatePass &) = delete;
    explicit operator bool() const { return entered_; }

private:
    CallGate &gate_;
    bool entered_;
};

} // namespace tovra::api
