#include "core/api/loop.h"

#include <algorithm>

#include <cassert>

namespace tovra::api {

namespace {
// Which loop the current thread works for: with several cores in one process, a request for
// another core's loop must be queued there, not run here.
thread_local const Loop *tWorkerOf = nullptr;

Result<std::string> guardedRun(const std::function<Result<std::string>()> &body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}
} // namespace

void Waiter::finish(Result<std::string> r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    done = true;
    cv.notify_one();
}

Result<std::string> Waiter::wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    return std::move(result);
}

Result<std::string> Waiter::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!cv.wait_until(lock, deadline, [&] { return done; }))
        return fail(Error::ScriptTimeout);
    return std::move(result);
}

Loop::~Loop() { close(); }

Status Loop::start() {
    auto t = spawnThread(kWorkerStack, [this] { workerMain(); });
    if (!t)
        return fail(t.error());
    worker_ = std::move(*t);
    // From here on requests queue: the worker takes them as soon as it runs.
    std::lock_guard lock(mutex_);
    started_ = true;
    return {};
}

bool Loop::onWorker() const { return tWorkerOf == this; }

bool Loop::workerStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

Result<std::string> Loop::runDirect(const Message &m) {
    if (m.kind == Kind::Bridge)
        return handlers_.bridge ? handlers_.bridge(*m.arena, m.windowId, m.appId, m.text) : fail(Error::Internal);
    return handlers_.envelope ? handlers_.envelope(*m.arena, m.text) : fail(Error::Internal);
}

Result<std::string> Loop::runBridge(Arena &arena, uint64_t windowId, std::string_view appId, std::string_view text,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    Message m;
    m.kind = Kind::Bridge;
    m.arena = &arena;
    m.windowId = windowId;
    m.appId = appId;
    m.text = text;
    return runRequest(std::move(m), deadline);
}

Result<std::string> Loop::runEnvelope(Arena &arena, std::string_view text) {
    Message m;
    m.kind = Kind::Envelope;
    m.arena = &arena;
    m.text = text;
    return runRequest(std::move(m));
}

size_t Loop::callThreads() const {
    std::lock_guard lock(mutex_);
    return callers_.size();
}

namespace {

// What a request borrows from a caller who may leave before it has run.
struct OwnedRequest {
    Arena arena;
    std::string appId;
    std::string text;
    Waiter waiter;
};

} // namespace

Result<std::string> Loop::runRequest(Message m, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (onWorker())
        return runDirect(m);
    if (m.kind == Kind::Bridge && handlers_.isPluginCall)
        m.pluginCall = handlers_.isPluginCall(*m.arena, m.text);
    if (m.pluginCall && handlers_.waitsForUser)
        m.waitsForUser = handlers_.waitsForUser(*m.arena, m.text);
    Waiter local;
    Waiter *waiterPtr = &local;
    std::shared_ptr<OwnedRequest> owned; // the caller's hold on it, as the message has one
    if (deadline) {
        owned = std::make_shared<OwnedRequest>();
        owned->appId = std::string(m.appId);
        owned->text = std::string(m.text);
        m.arena = &owned->arena;
        m.appId = owned->appId;
        m.text = owned->text;
        waiterPtr = &owned->waiter;
        m.owned = owned;
    }
    Waiter &waiter = *waiterPtr;
    m.waiter = &waiter;
    {
        std::unique_lock lock(mutex_);
        if (!started_ || closed_) {
            lock.unlock();
            return runDirect(m);
        }
        auto room = [&] { return count_ < kCapacity || closed_; };
        if (!deadline)
            notFull_.wait(lock, room);
        else if (!notFull_.wait_until(lock, *deadline, room))
            return fail(Error::ScriptTimeout);
        if (closed_) {
            lock.unlock();
            return runDirect(m);
        }
        ring_[(head_ + count_) % kCapacity] = std::move(m);
        ++count_;
    }
    notEmpty_.notify_one();
    return deadline ? waiter.waitUntil(*deadline) : waiter.wait();
}

Status Loop::tryEnqueue(PluginEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return fail(Error::Closed);
        if (events_.size() >= kMaxQueuedEvents)
            return fail(Error::Full);
        events_.push_back(std::move(event));
    }
    notEmpty_.notify_one();
    return {};
}

void Loop::runOnWorker(Message &m) {
    Result<std::string> r = guardedRun([&] { return runDirect(m); });
    m.waiter->finish(std::move(r));
}

void Loop::handOff(Message &&m) {
    std::string appId(m.appId);
    bool holdsLane = !m.waitsForUser;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(m));
        if (calls_.size() > idleCallers_ && callers_.size() < kMaxCallThreads) {
            if (auto t = spawnThread(kWorkerStack, [this] { callerMain(); }))
                callers_.push_back(std::move(*t));
        }
        if (!callers_.empty()) {
            callReady_.notify_one();
            return;
        }
        // Not even one call thread: the worker makes the call itself.
        m = std::move(calls_.back());
        calls_.pop_back();
    }
    runOnWorker(m);
    if (holdsLane)
        releaseLane(appId);
}

void Loop::releaseLane(const std::string &appId) {
    auto it = lanes_.find(appId);
    if (it == lanes_.end())
        return;
    Lane &lane = it->second;
    while (!lane.held.empty()) {
        Message m = std::move(lane.held.front());
        lane.held.pop_front();
        if (m.pluginCall && m.waitsForUser) {
            handOff(std::move(m));
            continue;
        }
        if (m.pluginCall) {
            handOff(std::move(m));
            return; // the lane stays until that call has ended too
        }
        runOnWorker(m);
    }
    lanes_.erase(it);
}

std::deque<Loop::Message>::iterator Loop::nextCallLocked() {
    return std::find_if(calls_.begin(), calls_.end(), [&](const Message &m) {
        // A tovra shows the user one of its waits at a time; the others queue in order.
        if (m.waitsForUser && userWaits_.contains(m.appId))
            return false;
        auto it = callsOfApp_.find(m.appId);
        return it == callsOfApp_.end() || it->second < kCallShare;
    });
}

void Loop::callerMain() {
    tWorkerOf = this; // a request made from inside a call runs in place, as on the worker
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleCallers_;
        // A call whose tovra holds its share waits for one of its calls to end.
        callReady_.wait(lock, [&] { return nextCallLocked() != calls_.end() || callersStop_; });
        --idleCallers_;
        auto next = nextCallLocked();
        if (next == calls_.end())
            return;
        Message m = std::move(*next);
        calls_.erase(next);
        std::string appId(m.appId); // borrowed from the caller, who goes once it is answered
        bool heldLane = !m.waitsForUser;
        if (m.waitsForUser)
            userWaits_.insert(appId);
        ++callsOfApp_[appId];
        lock.unlock();
        Result<std::string> r = guardedRun([&] { return runDirect(m); });
        m.waiter->finish(std::move(r));
        m = Message{}; // what it owned goes now
        lock.lock();
        if (auto it = callsOfApp_.find(appId); it != callsOfApp_.end() && --it->second == 0)
            callsOfApp_.erase(it);
        if (!heldLane)
            userWaits_.erase(appId);
        callReady_.notify_all(); // a call held back by its tovra's share may go now
        if (heldLane) {
            ended_.push_back(std::move(appId));
            notEmpty_.notify_one();
        }
    }
}

void Loop::workerMain() {
    tWorkerOf = this;
    bool stopping = false;
    for (;;) {
        Message m;
        std::string ended;
        {
            std::unique_lock lock(mutex_);
            notEmpty_.wait(lock, [&] { return !ended_.empty() || ((count_ > 0 || !events_.empty()) && !stopping); });
            if (!ended_.empty()) {
                ended = std::move(ended_.front());
                ended_.pop_front();
            } else if (!events_.empty() && (count_ == 0 || ring_[head_].kind == Kind::Stop ||
                                            requestsSinceEvent_ >= kRequestsPerEvent)) {
                m.kind = Kind::Event;
                m.event = std::move(events_.front());
                events_.pop_front();
                requestsSinceEvent_ = 0;
            } else {
                m = std::move(ring_[head_]);
                ring_[head_] = Message{};
                head_ = (head_ + 1) % kCapacity;
                --count_;
                ++requestsSinceEvent_;
            }
        }
        if (!ended.empty()) {
            releaseLane(ended);
            if (stopping && lanes_.empty())
                return;
            continue;
        }
        if (m.kind != Kind::Event)
            notFull_.notify_one();
        switch (m.kind) {
        case Kind::Stop:
            // Calls still going finish first, and what their tovras sent meanwhile runs.
            if (lanes_.empty())
                return;
            stopping = true;
            break;
        case Kind::Event:
            if (handlers_.event)
                handlers_.event(m.event);
            break;
        case Kind::Bridge:
            if (auto lane = lanes_.find(m.appId); lane != lanes_.end()) {
                lane->second.held.push_back(std::move(m));
                break;
            }
            if (m.pluginCall) {
                if (!m.waitsForUser)
                    lanes_.try_emplace(std::string(m.appId));
                handOff(std::move(m));
                break;
            }
            runOnWorker(m);
            break;
        case Kind::Envelope:
            runOnWorker(m);
            break;
        }
    }
}

void Loop::close() {
    {
        std::unique_lock lock(mutex_);
        if (closed_ && !worker_.joinable())
            return;
        closed_ = true;
        notFull_.notify_all(); // callers waiting for room now run on their own threads
        if (started_ || worker_.joinable()) {
            // The stop goes behind everything already queued; the closed flag does not refuse it.
            notFull_.wait(lock, [&] { return count_ < kCapacity; });
            Message &slot = ring_[(head_ + count_) % kCapacity];
            slot = Message{};
            slot.kind = Kind::Stop;
            ++count_;
        }
    }
    notEmpty_.notify_one();
    if (worker_.joinable())
        worker_.join();
    std::vector<Thread> callers;
    {
        std::lock_guard lock(mutex_);
        callersStop_ = true;
        callReady_.notify_all();
        callers = std::move(callers_);
    }
    for (Thread &t : callers)
        t.join();
    std::lock_guard lock(mutex_);
    // Without a worker, queued events never ran; requests cannot be queued then.
    for (size_t i = 0; i < count_; ++i) {
        assert(ring_[(head_ + i) % kCapacity].kind != Kind::Bridge);
        ring_[(head_ + i) % kCapacity] = Message{};
    }
    count_ = 0;
    events_.clear();
}

} // namespace tovra::api
