#include "core/api/loop.h"

#include <cassert>

namespace tovra::api {

namespace {
// Which loop the current thread works for: with several cores in one process, a request for
// another core's loop must be queued there, not run here.
thread_local const Loop *tWorkerOf = nullptr;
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

Result<std::string> Loop::runBridge(Arena &arena, uint64_t windowId, std::string_view appId, std::string_view text) {
    Message m;
    m.kind = Kind::Bridge;
    m.arena = &arena;
    m.windowId = windowId;
    m.appId = appId;
    m.text = text;
    return runRequest(std::move(m));
}

Result<std::string> Loop::runEnvelope(Arena &arena, std::string_view text) {
    Message m;
    m.kind = Kind::Envelope;
    m.arena = &arena;
    m.text = text;
    return runRequest(std::move(m));
}

Result<std::string> Loop::runRequest(Message m) {
    if (onWorker())
        return runDirect(m);
    Waiter waiter;
    m.waiter = &waiter;
    {
        std::unique_lock lock(mutex_);
        if (!started_ || closed_) {
            lock.unlock();
            return runDirect(m);
        }
        notFull_.wait(lock, [&] { return count_ < kCapacity || closed_; });
        if (closed_) {
            lock.unlock();
            return runDirect(m);
        }
        ring_[(head_ + count_) % kCapacity] = std::move(m);
        ++count_;
    }
    notEmpty_.notify_one();
    return waiter.wait();
}

Status Loop::tryEnqueue(PluginEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return fail(Error::Closed);
        if (count_ == kCapacity)
            return fail(Error::Full);
        Message &slot = ring_[(head_ + count_) % kCapacity];
        slot = Message{};
        slot.kind = Kind::Event;
        slot.event = std::move(event);
        ++count_;
    }
    notEmpty_.notify_one();
    return {};
}

void Loop::workerMain() {
    tWorkerOf = this;
    for (;;) {
        Message m;
        {
            std::unique_lock lock(mutex_);
            notEmpty_.wait(lock, [&] { return count_ > 0; });
            m = std::move(ring_[head_]);
            ring_[head_] = Message{};
            head_ = (head_ + 1) % kCapacity;
            --count_;
        }
        notFull_.notify_one();
        switch (m.kind) {
        case Kind::Stop:
            return;
        case Kind::Event:
            if (handlers_.event)
                handlers_.event(m.event);
            break;
        case Kind::Bridge:
        case Kind::Envelope: {
            Result<std::string> r = fail(Error::Internal);
            try {
                r = runDirect(m);
            } catch (const std::bad_alloc &) {
                r = fail(Error::OutOfMemory);
            }
            m.waiter->finish(std::move(r));
            break;
        }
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
    std::lock_guard lock(mutex_);
    // Without a worker, queued events never ran; requests cannot be queued then.
    for (size_t i = 0; i < count_; ++i) {
        assert(ring_[(head_ + i) % kCapacity].kind != Kind::Bridge);
        ring_[(head_ + i) % kCapacity] = Message{};
    }
    count_ = 0;
}

} // namespace tovra::api
