#include "Tovra/Runtime/watchdog.h"

#include "Tovra/Runtime/host_log.h"

#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace tovra::host {

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void MainThreadWatchdog::start() {
    {
        std::lock_guard lock(lock_);
        if (started_)
            return;
        started_ = true;
        lastAck_ = deps_.now();
    }
    std::thread([this] {
        pthread_setname_np(pthread_self(), "tovra.watchdog");
        for (;;) {
            deps_.sleep(kPoll);
            step();
        }
    }).detach();
    hostLog("[watchdog] main-thread watchdog started (threshold=5s)");
}

void MainThreadWatchdog::step() {
    deps_.postToMain([this] { ping(); });
    check();
}

void MainThreadWatchdog::ping() {
    bool recovered;
    {
        std::lock_guard lock(lock_);
        lastAck_ = deps_.now();
        recovered = reported_;
        reported_ = false;
    }
    if (recovered)
        hostLog("[watchdog] main-thread RECOVERED");
}

void MainThreadWatchdog::check() {
    double elapsed;
    {
        std::lock_guard lock(lock_);
        elapsed = deps_.now() - lastAck_;
        if (elapsed < kThreshold || reported_)
            return;
        reported_ = true;
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "[watchdog] ANR: main-thread stalled %.1fs (阈值 %.0fs) — 上一条日志即卡死前最后动作；完整栈用 `gdb -p %d -batch -ex 'thread apply all bt'`",
                  elapsed, kThreshold, int(::getpid()));
    hostLog(line);
}

} // namespace tovra::host
