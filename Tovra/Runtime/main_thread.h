// Which thread is the host's main thread, and how many synchronous core calls it is making
// now: while one runs, work that would need the main thread must be refused, or the core's
// thread and the main thread would wait on each other.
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

private:
    bool counted_;
};
int mainThreadCoreCallsInProgress();

} // namespace tovra::host
