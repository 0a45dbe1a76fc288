#include "core/scripts/spare_contexts.h"

#include "core/base/log.h"
#include "core/scripts/js_bindings.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovra::scripts {

namespace {

using Clock = std::chrono::steady_clock;

// A group's collector stops the other threads that have used the group, with signals, to scan
// their stacks. ThreadSanitizer holds a signal back while its thread waits in some blocking
// calls, so two threads can wait on each other for ever: under it, every call makes its own
// context on its own thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool kAvailable = false;
#else
constexpr bool kAvailable = true;
#endif
// A spare: its context and what bindHost needs of it.
struct Spare {
    std::unique_ptr<JsRuntime> rt;
    HostFreeBindings bindings;
};
using Runtimes = std::deque<std::unique_ptr<JsRuntime>>;

// Guarded by mu. A context is in at most one place: a maker's hands, ready, returned, or a
// call's CallContext.
struct Spares {
    std::mutex mu;
    std::condition_variable work;  // makers: something to do, or stop
    std::condition_variable ready; // callers: a spare was made, or none is being made
    size_t holders = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    size_t running = 0; // makers that have not finished yet
    std::deque<Spare> spares;
    Runtimes returned;
    std::vector<EngineGroupPtr> idleGroups; // of freed contexts, for the next spares
    size_t making = 0;
    Clock::time_point lastTake{};
    Clock::duration idle = kSpareIdle;
    size_t taken = 0;
};

Spares &spares() {
    static Spares &s = *new Spares; // the makers may outlive static destruction
    return s;
}

// A new context in the group with the host-free bindings, its clock not started.
std::optional<Spare> makeSpare(EngineGroupPtr group) {
    auto rt = JsRuntime::create(std::move(group));
    if (!rt)
        return std::nullopt;
    auto bindings = installHostFreeBindings(**rt);
    if (!bindings)
        return std::nullopt;
    (*rt)->restartClock();
    return Spare{std::move(*rt), *bindings};
}

void makerLoop() {
    Spares &s = spares();
    std::unique_lock lock(s.mu);
    while (!s.stopping && s.holders > 0) {
        if (!s.returned.empty()) {
            std::unique_ptr<JsRuntime> done = std::move(s.returned.front());
            s.returned.pop_front();
            lock.unlock();
            EngineGroupPtr group = done->group();
            done.reset(); // the call's context: its garbage is collected in this group, here
            bool reusable = !groupRetired(*group);
            lock.lock();
            // A warm group (its compiled prelude kept) makes the next spare faster than a new one.
            if (reusable && s.idleGroups.size() < kSpareContexts)
                s.idleGroups.push_back(std::move(group));
            else {
                lock.unlock();
                group.reset();
                lock.lock();
            }
            continue;
        }
        if (s.spares.size() + s.making < kSpareContexts) {
            ++s.making;
            EngineGroupPtr group;
            if (!s.idleGroups.empty()) {
                group = std::move(s.idleGroups.back());
                s.idleGroups.pop_back();
            }
            lock.unlock();
            std::optional<Spare> fresh;
            if (group == nullptr)
                if (auto made = makeEngineGroup())
                    group = std::move(*made);
            if (group)
                fresh = makeSpare(std::move(group));
            lock.lock();
            --s.making;
            s.ready.notify_all();
            if (!fresh) {
                // The engine cannot make one now: calls make their own until the next start.
                log::warning("runtime", "[script] no spare context could be made");
                break;
            }
            s.spares.push_back(std::move(*fresh));
            continue;
        }
        auto idleEnd = s.lastTake + s.idle;
        if (Clock::now() >= idleEnd)
            break;
        s.work.wait_until(lock, idleEnd);
    }
    // Idle, closed or failing: drop what is held. The last maker to leave takes the rest.
    Runtimes drop;
    std::vector<EngineGroupPtr> dropGroups;
    if (--s.running == 0) {
        drop.swap(s.returned);
        for (auto &spare : s.spares)
            drop.push_back(std::move(spare.rt));
        s.spares.clear();
        dropGroups.swap(s.idleGroups);
    }
    s.ready.notify_all();
    lock.unlock();
    drop.clear();
    dropGroups.clear();
}

// Under s.mu: starts the makers when none run. Threads that have finished are handed back
// through *finished to be joined outside the lock.
void startMakers(Spares &s, std::vector<std::thread> *finished) {
    if (s.running > 0 || s.stopping)
        return;
    finished->swap(s.threads);
    s.threads.clear();
    for (size_t i = 0; i < kMakerThreads; ++i) {
        try {
            s.threads.emplace_back(makerLoop);
            ++s.running;
        } catch (const std::system_error &) {
            break; // fewer makers; calls that find no spare make their own
        }
    }
}

void joinAll(std::vector<std::thread> &threads) {
    for (auto &t : threads)
        if (t.joinable())
            t.join();
}

} // namespace

void setSpareIdle(std::chrono::milliseconds idle) {
    Spares &s = spares();
    std::lock_guard lock(s.mu);
    s.idle = idle;
    s.work.notify_all();
}

SpareContextsOpen::SpareContextsOpen() {
    Spares &s = spares();
    std::lock_guard lock(s.mu);
    ++s.holders;
}

SpareContextsOpen::~SpareContextsOpen() {
    if (!held_)
        return;
    Spares &s = spares();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mu);
        if (--s.holders > 0)
            return;
        s.stopping = true;
        threads.swap(s.threads);
        s.work.notify_all();
    }
    joinAll(threads);
    std::lock_guard lock(s.mu);
    s.stopping = false;
}

CallContext::~CallContext() {
    if (!rt_)
        return;
    if (spare_) {
        Spares &s = spares();
        std::lock_guard lock(s.mu);
        if (s.running > 0 && !s.stopping && s.returned.size() < kReturnedContexts) {
            s.returned.push_back(std::move(rt_));
            s.work.notify_one();
            return;
        }
    }
    rt_.reset(); // here: the makers are behind, stopped, or this one was made here
}

Result<CallContext> takeCallContext() {
    Spares &s = spares();
    std::optional<Spare> taken;
    std::vector<std::thread> finished;
    {
        std::unique_lock lock(s.mu);
        if (kAvailable && s.holders > 0 && !s.stopping) {
            s.lastTake = Clock::now();
            startMakers(s, &finished);
            // One being made now is ready sooner than one made here from nothing.
            s.ready.wait(lock, [&] { return !s.spares.empty() || s.making == 0 || s.stopping; });
            if (!s.spares.empty()) {
                taken = std::move(s.spares.front());
                s.spares.pop_front();
                ++s.taken;
            }
            s.work.notify_one();
        }
    }
    joinAll(finished);
    if (taken)
        return CallContext(std::move(taken->rt), taken->bindings, true);
    auto rt = TRY(JsRuntime::create());
    HostFreeBindings bindings = TRY(installHostFreeBindings(*rt));
    return CallContext(std::move(rt), bindings, false);
}

bool spareContextsAvailable() { return kAvailable; }

SpareContextsState spareContextsState() {
    Spares &s = spares();
    std::lock_guard lock(s.mu);
    SpareContextsState st;
    st.ready = s.spares.size();
    st.returned = s.returned.size();
    st.threads = s.running;
    st.groups = madeEngineGroupsAlive();
    st.taken = s.taken;
    return st;
}

} // namespace tovra::scripts
