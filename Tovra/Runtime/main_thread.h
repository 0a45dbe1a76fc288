// Which thread is the host's main thread, how many synchronous core calls it is making now,
// and whether a thread runs a core call the main thread is waiting on: work asked from such a
// thread that needs the main thread must be refused, or the two would wait on each other.
#pragma once

namespace tovra::host {

// Called once by the program's main thread before anything else of the host runs.
void markMainThread();
bool isMainThread();

// Held around a synchronous core call; counts only when made on the main thread.
class MainThreadCoreCall {
public:
    MainThreadCoreCall();
    ~MainThreadCoreCall();
    MainThreadCoreCall(const MainThreadCoreCall &) = delete;
    MainThreadCoreCall &operator=(const MainThreadCoreCall &) = delete;
    bool onMainThread() const { return counted_; }

private:
    bool counted_;
};
int mainThreadCoreCallsInProgress();

// Held by a thread that runs a core call for the main thread while the main thread waits.
class ServingMainThread {
public:
    explicit ServingMainThread(bool serving);
    ~ServingMainThread();
    ServingMainThread(const ServingMainThread &) = delete;
    ServingMainThread &operator=(const ServingMainThread &) = delete;

private:
    bool previous_;
};
// True on the main thread and on a thread that holds ServingMainThread(true).
bool mainThreadWaitsOnThisThread();

} // namespace tovra::host
