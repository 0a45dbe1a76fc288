#include "Tovra/Runtime/main_thread.h"

#include <atomic>
#include <pthread.h>

namespace tovra::host {

namespace {
std::atomic<bool> marked{false};
pthread_t mainThread;
std::atomic<int> coreCalls{0};
thread_local bool servingMain = false;
} // namespace

void markMainThread() {
    mainThread = pthread_self();
    marked.store(true, std::memory_order_release);
}

bool isMainThread() { return marked.load(std::memory_order_acquire) && pthread_equal(mainThread, pthread_self()); }

MainThreadCoreCall::MainThreadCoreCall() : counted_(isMainThread()) {
    if (counted_)
        coreCalls.fetch_add(1);
}

MainThreadCoreCall::~MainThreadCoreCall() {
    if (counted_)
        coreCalls.fetch_sub(1);
}

int mainThreadCoreCallsInProgress() { return coreCalls.load(); }

ServingMainThread::ServingMainThread(bool serving) : previous_(servingMain) { servingMain = servingMain || serving; }

ServingMainThread::~ServingMainThread() { servingMain = previous_; }

bool mainThreadWaitsOnThisThread() { return isMainThread() || servingMain; }

} // namespace tovra::host
