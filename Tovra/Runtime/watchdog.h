// Reports when the main thread stops answering: once per stall of 5 s or more, and once
// when it answers again. The clock, the sleep and the way onto the main thread are injected.
#pragma once

#include <functional>
#include <mutex>

namespace tovra::host {

class MainThreadWatchdog {
public:
    static constexpr double kThreshold = 5.0;
    static constexpr double kPoll = 1.0;
    struct Deps {
        std::function<double()> now;                             // monotonic seconds
        std::function<void(std::function<void()>)> postToMain;  // runs the ping on the main thread
        std::function<void(double)> sleep;
    };
    explicit MainThreadWatchdog(Deps deps) : deps_(std::move(deps)) {}
    // Starts the watch thread once (it runs for the life of the process).
    void start();
    // One period of the watch loop without the sleep: queue a ping, then check.
    void step();

private:
    void ping();
    void check();
    Deps deps_;
    std::mutex lock_;
    double lastAck_ = 0;
    bool reported_ = false;
    bool started_ = false;
};

double monotonicSeconds();

} // namespace tovra::host
