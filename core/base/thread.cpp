#include "core/base/thread.h"

#include <cassert>
#include <climits>
#include <memory>
#include <unistd.h>
#include <utility>

namespace tovra {

namespace {

void *threadMain(void *arg) noexcept {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
    (*body)();
    return nullptr;
}

size_t roundStack(size_t bytes) {
    long page = ::sysconf(_SC_PAGESIZE);
    size_t p = page > 0 ? static_cast<size_t>(page) : 4096;
    size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    if (bytes < minimum)
        bytes = minimum;
    return (bytes + p - 1) / p * p;
}

} // namespace

Thread::Thread(Thread &&other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread &Thread::operator=(Thread &&other) noexcept {
    if (this != &other) {
        if (joinable_)
            join();
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

Thread::~Thread() {
    if (joinable_)
        join();
}

void Thread::join() {
    assert(joinable_);
    if (!joinable_)
        return;
    ::pthread_join(handle_, nullptr);
    joinable_ = false;
}

void Thread::detach() {
    assert(joinable_);
    if (!joinable_)
        return;
    ::pthread_detach(handle_);
    joinable_ = false;
}

Result<Thread> spawnThread(size_t stackBytes, std::function<void()> body, size_t guardBytes) {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return fail(Error::ThreadSpawnFailed);
    bool ok = ::pthread_attr_setstacksize(&attr, roundStack(stackBytes)) == 0;
    if (ok && guardBytes > 0)
        ok = ::pthread_attr_setguardsize(&attr, guardBytes) == 0;
    auto *arg = new std::function<void()>(std::move(body));
    Thread t;
    if (ok && ::pthread_create(&t.handle_, &attr, threadMain, arg) == 0) {
        t.joinable_ = true;
    } else {
        delete arg;
        ok = false;
    }
    ::pthread_attr_destroy(&attr);
    if (!ok)
        return fail(Error::ThreadSpawnFailed);
    return t;
}

} // namespace tovra
