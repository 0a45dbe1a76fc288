// Where window work runs off and back on the main thread: a shared pool for work whose
// order does not matter, serial queues for work that must keep its order (one per window),
// and the main queue the program installs (Qt posts to its GUI thread).
#pragma once

#include "core/base/thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra::host {

using Task = std::function<void()>;

// One worker, tasks in the order given. Dropping the queue never waits: its worker runs
// what is queued and then ends on its own (the main thread must not wait on a core call).
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;
    void async(Task t);
    // Waits until every task queued before the call has run (tests, benchmarks).
    void drain();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process-wide pool (four workers with 8 MiB stacks, as core calls need).
void globalAsync(Task t);

// The host's main poster (Tovra/Runtime/main_queue.h); tests install their own. Without one,
// mainAsync runs its task inline.
void setMainQueue(std::function<void(Task)> post);
void mainAsync(Task t);

} // namespace tovra::host
