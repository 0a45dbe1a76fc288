#include "Tovra/Runtime/waiting_pool.h"

#include "core/base/thread.h"

#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tovra::host {

namespace {

// Lives on the caller's stack; done and its signal are touched under the pool's mutex, so the
// caller cannot return while the thread still signals.
struct Call {
    const std::function<void()> *work = nullptr;
    bool done = false;
    std::condition_variable signal;
    // A posted call owns its work and itself: nobody waits on it.
    std::function<void()> owned;
    bool posted = false;
};

} // namespace

struct WaitingPool::State {
    Limits limits;
    mutable std::mutex m;
    std::condition_variable wake;  // a call queued, or the pool dropped
    std::condition_variable ended; // a thread ended
    std::deque<Call *> queue;
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;

    static thread_local const State *current;

    static void serve(const std::shared_ptr<State> &st) {
        current = st.get();
        std::unique_lock lock(st->m);
        for (;;) {
            ++st->idle;
            bool woke = st->wake.wait_for(lock, st->limits.idleEnd,
                                          [&] { return st->stopping || !st->queue.empty(); });
            --st->idle;
            if (st->queue.empty() && (st->stopping || (!woke && st->threads > st->limits.keptThreads)))
                break;
            if (st->queue.empty())
                continue;
            Call *call = st->queue.front();
            st->queue.pop_front();
            lock.unlock();
            (*call->work)();
            if (call->posted) {
                delete call;
                lock.lock();
                continue;
            }
            // Counted idle again before the caller can send its next call, so a caller
            // calling in turn keeps reusing this thread instead of growing the pool.
            lock.lock();
            call->done = true;
            call->signal.notify_one();
        }
        --st->threads;
        st->ended.notify_all();
    }

    // Under m: a thread for the new call when none is free to take it.
    bool grow(const std::shared_ptr<State> &st) {
        if (idle >= queue.size() || threads >= limits.maxThreads)
            return true;
        auto t = spawnThread(limits.stackBytes, [st] { serve(st); });
        if (!t)
            return false;
        t->detach();
        ++threads;
        return true;
    }
};

thread_local const WaitingPool::State *WaitingPool::State::current = nullptr;

WaitingPool::WaitingPool(Limits limits) : state_(std::make_shared<State>()) {
    assert(limits.maxThreads > 0);
    state_->limits = limits;
}

WaitingPool::~WaitingPool() {
    std::unique_lock lock(state_->m);
    assert(state_->queue.empty());
    state_->stopping = true;
    state_->wake.notify_all();
    state_->ended.wait(lock, [&] { return state_->threads == 0; });
}

bool WaitingPool::run(const std::function<void()> &work) {
    if (State::current == state_.get()) {
        work();
        return true;
    }
    Call call;
    call.work = &work;
    std::unique_lock lock(state_->m);
    state_->queue.push_back(&call);
    if (!state_->grow(state_) && state_->threads == 0) {
        state_->queue.pop_back();
        return false;
    }
    state_->wake.notify_one();
    call.signal.wait(lock, [&] { return call.done; });
    return true;
}

bool WaitingPool::post(std::function<void()> work) {
    auto *call = new Call;
    call->owned = std::move(work);
    call->work = &call->owned;
    call->posted = true;
    std::unique_lock lock(state_->m);
    state_->queue.push_back(call);
    if (!state_->grow(state_) && state_->threads == 0) {
        state_->queue.pop_back();
        lock.unlock();
        delete call;
        return false;
    }
    state_->wake.notify_one();
    return true;
}

size_t WaitingPool::threadCount() const {
    std::lock_guard lock(state_->m);
    return state_->threads;
}

size_t WaitingPool::queuedCount() const {
    std::lock_guard lock(state_->m);
    return state_->queue.size();
}

} // namespace tovra::host
