// The scheduler of one core handle: claims due job rows and runs the handed-out jobs and the
// event jobs of plugin events on its job threads, and answers the scheduler verbs. The job
// rows and their history live in the provider (scheduler_rows.cpp); the script itself runs
// through the injected ScriptRunner.
//
// Runs queue for a pool of job threads sized to the machine, so a flood of due jobs costs a
// queue entry each, not a thread each. Each tovra has a queue of its own and the threads take
// runs from the tovras in turn, a tovra with nothing going first; no tovra runs on more than a
// quarter of the pool, and while every thread is held the pool grows by a thread for a tovra
// with nothing going (up to kJobPoolGrowth times its size), so tovras flooding the scheduler
// with long runs, however many, never keep another's jobs from running. A job is
// queued or running at most once: a timed occurrence that finds it in flight is skipped (its
// row is re-armed all the same), an event waits behind it (a few at most; more are dropped
// with a warning, repeated ones once a second with their count).
//
// Threads: every call may come from any thread. The queue, the in-flight set and the counts
// are guarded by mutex_; the provider and the runtime guard their own state. A job thread
// only touches the scheduler, and close() waits for the threads (bounded), so the scheduler
// outlives every thread that finished within the bound.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/scripts/scheduler_children.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::runtime {
class Runtime;
}
namespace tovra::storage {
class Provider;
}

namespace tovra::scheduler {

// The next fire time (Unix ms, 0 = not armed) of a job row: an interval's "ms" (an integer,
// or a float truncated) after now, 60000 after now for any other interval spec; a cron
// spec's next match of "expr"; 0 for every other kind.
int64_t computeNextFire(std::string_view kind, std::string_view spec, int64_t nowMs);

// Whether a loaded tovra meets a job's while-condition ("always", "window_open", "visible");
// false when it is not loaded, and for any other condition (logged).
bool whileSatisfied(runtime::Runtime &rt, std::string_view appId, std::string_view cond);

// One script call of a job.
struct ScriptCall {
    std::string_view appId;
    std::string_view handler;  // the exported function
    std::string_view argsJson; // "{}" for timed jobs, the event's payload for event jobs
    std::string_view scopeJson;
    uint64_t windowId = 0; // the tovra's focused window, 0 when it has none
    // Event jobs: bridge calls go straight to the runtime on this thread, never through the
    // loop (the thread may be the loop's worker). Timed jobs: through the loop.
    bool direct = false;
    Io *io = nullptr; // for the script's child processes; ended when the handle closes
};

// What a script call gives: the script result envelope ({"ok":true,"data":...} or a
// SCRIPT_ERROR one) or the error name of a call that could not be made, and what the script
// logged during the call (the run capture).
struct ScriptOutcome {
    Result<std::string> envelope = fail(Error::Internal);
    std::string output;
};

using ScriptRunner = std::function<ScriptOutcome(const ScriptCall &)>;

// A socket verb request run on this thread, or through the loop; the reply envelope.
using DispatchFn = std::function<Result<std::string>(Arena &, std::string_view request)>;

struct SchedulerWiring {
    storage::Provider *provider = nullptr; // borrowed, outlives the scheduler
    runtime::Runtime *runtime = nullptr;   // borrowed, outlives the scheduler
    DispatchFn dispatchHere;
    DispatchFn dispatchViaLoop;
    ScriptRunner runScript;
    std::function<int64_t()> nowMs; // the wall clock when unset
    // How long close() waits for job threads after their children were sent SIGTERM, and
    // again after SIGKILL.
    int64_t termGraceMs = 2000;
    int64_t killGraceMs = 3000;
    // Runs at once; 0: the machine's hardware threads (at least kMinJobThreads).
    size_t jobThreads = 0;
};

inline constexpr size_t kMinJobThreads = 16;
// While every job thread is held, the pool grows, a thread for each tovra with a due run and
// nothing going, up to this many times its size.
inline constexpr size_t kJobPoolGrowth = 4;
// Events waiting behind a run of the same event job.
inline constexpr size_t kMaxWaitingEvents = 16;

class Scheduler {
public:
    explicit Scheduler(SchedulerWiring wiring);
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // Claims through the loop and starts one job thread per handed-out job whose run is not
    // in flight; returns without waiting for them.
    void tick();

    // The verbs, each answering its whole reply envelope with the request's id.
    Result<std::string> claimDue(std::string_view id);
    Result<std::string> listDue(std::string_view id);
    Result<std::string> nextFire(std::string_view id);
    Result<std::string> armWindow(std::string_view id, const json::Value &params);
    Result<std::string> runJob(std::string_view id, const json::Value &params);
    Result<std::string> finish(std::string_view id, const json::Value &params);
    Result<std::string> list(std::string_view id);
    Result<std::string> runs(std::string_view id, const json::Value &params);
    Result<std::string> markRan(std::string_view id, const json::Value &params);
    Result<std::string> setPaused(std::string_view id, const json::Value &params);
    Result<std::string> setBackground(std::string_view id, const json::Value &params);
    Result<std::string> runApp(std::string_view id, const json::Value &params);

    // The runtime's plugin-event hook: queues a run of each unpaused event job for the event
    // and returns without waiting for them. Nothing once close() has begun. With onlyApp, the
    // jobs of that tovra alone.
    void dispatchEvent(std::string_view name, std::string_view payload, std::string_view source,
                       std::string_view version, std::optional<std::string_view> onlyApp = std::nullopt);

    // Starts no job from now on, ends the children of running scripts (SIGTERM, SIGKILL after
    // the grace) and waits for the job threads and for the scripts waiting on children. False,
    // after logging the jobs, when job threads still run at the bound: then the scheduler and
    // what it borrows must be left allocated.
    bool close();

    // The I/O interface for every script of the handle: close() ends the children it started.
    Io &scriptIo() { return children_; }

    // Runs queued or going now (tests).
    size_t runningJobs() const;
    // The most runs one tovra has going at once: a quarter of the pool, at least one.
    size_t shareOfPool() const { return share_; }
    // Job threads alive now, idle ones included (tests).
    size_t jobThreads() const;

private:
    using JobKey = std::pair<std::string, std::string>; // app id, job id

    struct Run {
        std::string appId, jobId, handler;
        bool event = false;
        std::string payload, scope, eventName; // event runs
    };

    int64_t now() const;
    // Registers the run as in flight and queues it; false when it is in flight already (an
    // event run then waits behind it), the scheduler is closing, or no job thread can start.
    bool enqueue(Run run);
    bool startJob(std::string_view appId, std::string_view jobId, std::string_view handler);
    // Under mutex_: queues a run that is in flight already.
    void queueLocked(Run run);
    // Under mutex_: the next run of a tovra that may start one, a tovra with nothing going
    // first, else in turn; none when no tovra may.
    std::optional<Run> takeLocked();
    bool runnableLocked() const;
    void runnerMain();
    void runTimed(const Run &run);
    void runEvent(const Run &run);
    bool inFlight(std::string_view appId, std::string_view jobId) const;
    bool waitForJobs(int64_t ms);
    Result<std::string> runLoaded(std::string_view id, std::string_view appId, std::string_view jobId,
                                  std::string_view handler);

    SchedulerWiring w_;
    ScriptChildren children_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable work_;
    struct AppRuns {
        std::deque<Run> queued; // in flight, waiting for a job thread
        size_t running = 0;
    };
    // Under mutex_: whether the tovra may start a run now (below its share, and past the
    // pool's size only with nothing going).
    bool mayStartLocked(const AppRuns &app) const;
    std::set<JobKey> inFlight_;                       // queued or running
    std::map<std::string, AppRuns, std::less<>> apps_; // tovras with runs queued or going
    std::deque<std::string> turn_;                    // tovras with runs queued, in turn order
    size_t queued_ = 0;                               // runs queued over all tovras
    std::map<JobKey, std::deque<Run>> waiting_;       // event runs behind a run of the same job
    log::DropReport eventDrops_;
    size_t maxThreads_ = kMinJobThreads;
    size_t share_ = 1;
    size_t threadCap_ = kMinJobThreads * kJobPoolGrowth;
    size_t threads_ = 0;     // job threads alive
    size_t idleThreads_ = 0; // of those, waiting for a run
    size_t running_ = 0;
    size_t dispatching_ = 0; // dispatchEvent calls going
    bool closing_ = false;
};

} // namespace tovra::scheduler
