#include "Tovra/TovraWindow/work_queues.h"

#include "Tovra/Runtime/main_queue.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace tovra::host {

namespace {

constexpr size_t kStack = 8u << 20;

Thread startWorker(std::function<void()> body) {
    auto t = spawnThread(kStack, std::move(body));
    if (!t)
        std::abort(); // a host without worker threads cannot answer its windows
    return std::move(*t);
}

class Pool {
public:
    explicit Pool(int n) {
        for (int i = 0; i < n; ++i)
            workers_.push_back(startWorker([this] { run(); }));
        for (Thread &w : workers_)
            w.detach(); // lives as long as the process
    }
    void async(Task t) {
        {
            std::lock_guard lock(m_);
            tasks_.push_back(std::move(t));
        }
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            Task t;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                t = std::move(tasks_.front());
                tasks_.pop_front();
            }
            t();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::vector<Thread> workers_;
};

} // namespace

struct SerialQueue::State {
    std::mutex m;
    std::condition_variable cv, idle;
    std::deque<Task> tasks;
    bool stop = false, busy = false;

    static void run(const std::shared_ptr<State> &st) {
        std::unique_lock lock(st->m);
        for (;;) {
            st->cv.wait(lock, [&] { return st->stop || !st->tasks.empty(); });
            if (st->tasks.empty()) // dropped and nothing left
                return;
            Task t = std::move(st->tasks.front());
            st->tasks.pop_front();
            st->busy = true;
            lock.unlock();
            t();
            t = nullptr;
            lock.lock();
            st->busy = false;
            if (st->tasks.empty())
                st->idle.notify_all();
        }
    }
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    startWorker([st = state_] { State::run(st); }).detach();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->m);
        state_->stop = true;
    }
    state_->cv.notify_all();
}

void SerialQueue::async(Task t) {
    {
        std::lock_guard lock(state_->m);
        state_->tasks.push_back(std::move(t));
    }
    state_->cv.notify_one();
}

void SerialQueue::drain() {
    std::unique_lock lock(state_->m);
    state_->idle.wait(lock, [&] { return state_->tasks.empty() && !state_->busy; });
}

void globalAsync(Task t) {
    static Pool *pool = new Pool(4); // never destroyed: workers may run at exit
    pool->async(std::move(t));
}

void setMainQueue(std::function<void(Task)> post) { setMainPoster(std::move(post)); }

void mainAsync(Task t) {
    if (!postToMain(t))
        t();
}

} // namespace tovra::host
