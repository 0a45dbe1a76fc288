#include "core/scripts/scheduler.h"

#include "core/base/envelope.h"
#include "core/base/log.h"
#include "core/base/thread.h"
#include "core/runtime/runtime.h"
#include "core/scripts/cron.h"
#include "core/storage/provider.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <optional>
#include <thread>

namespace tovra::scheduler {

namespace {

constexpr size_t kJobStack = size_t(8) << 20;
constexpr size_t kJobGuard = 4096;
constexpr int64_t kDefaultIntervalMs = 60'000;

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t intervalMs(std::string_view spec) {
    Arena arena;
    auto v = json::parse(arena, spec);
    const json::Value *ms = v && v->isObject() ? v->find("ms") : nullptr;
    if (ms == nullptr)
        return kDefaultIntervalMs;
    if (ms->isInt())
        return ms->asInt();
    if (ms->isFloat()) {
        double d = std::trunc(ms->asFloat());
        if (!(d > -9.2e18 && d < 9.2e18)) // NaN and values beyond the integer range
            return kDefaultIntervalMs;
        return int64_t(d);
    }
    return kDefaultIntervalMs;
}

const json::Value *stringParam(const json::Value &params, std::string_view name) { return params.findString(name); }

std::string_view stringOr(const json::Value &params, std::string_view name, std::string_view fallback) {
    const json::Value *v = params.findString(name);
    return v != nullptr ? v->asString() : fallback;
}

std::string missing(std::string_view id, std::string_view message) {
    return errorEnvelope(id, "VALIDATION_MANIFEST", message);
}

// The app_id and job_id strings of a request, or the reply that names the first one missing.
struct JobParams {
    std::string_view app, job;
    std::optional<std::string> refusal;
};
JobParams jobParams(std::string_view id, const json::Value &params, std::string_view appMissing,
                    std::string_view jobMissing) {
    const json::Value *app = params.findString("app_id");
    if (app == nullptr)
        return {{}, {}, missing(id, appMissing)};
    const json::Value *job = params.findString("job_id");
    if (job == nullptr)
        return {{}, {}, missing(id, jobMissing)};
    return {app->asString(), job->asString(), std::nullopt};
}

// A script envelope fails only when it is an object whose "ok" is the boolean false; its
// reason is error.message when that is a string.
struct Classified {
    std::string_view status;
    std::string reason;
};
Classified classify(std::string_view envelope) {
    Arena arena;
    auto v = json::parse(arena, envelope);
    const json::Value *ok = v && v->isObject() ? v->find("ok") : nullptr;
    if (ok == nullptr || !ok->isBool() || ok->asBool())
        return {"ok", ""};
    const json::Value *error = v->findObject("error");
    const json::Value *message = error != nullptr ? error->findString("message") : nullptr;
    return {"err", message != nullptr ? std::string(message->asString()) : std::string()};
}

// The members that name a job and its handler, without braces: the due list's items and the
// run request both begin with them.
void appendJobMembers(std::string &out, std::string_view appId, std::string_view jobId, std::string_view handler) {
    out.append(R"("app_id":)");
    json::appendQuoted(out, appId);
    out.append(R"(,"job_id":)");
    json::appendQuoted(out, jobId);
    out.append(R"(,"handler":)");
    json::appendQuoted(out, handler);
}

void appendDueItem(std::string &out, const storage::DueJob &j) {
    out.push_back('{');
    appendJobMembers(out, j.appId, j.jobId, j.handler);
    out.append(R"(,"trigger_kind":)");
    json::appendQuoted(out, j.kind);
    out.push_back('}');
}

std::string jobsReply(std::string_view id, const std::vector<const storage::DueJob *> &jobs) {
    std::string data = R"({"jobs":[)";
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (i > 0)
            data.push_back(',');
        appendDueItem(data, *jobs[i]);
    }
    data.append("]}");
    return okEnvelope(id, data);
}

} // namespace

int64_t computeNextFire(std::string_view kind, std::string_view spec, int64_t nowMs) {
    if (kind == "interval")
        return saturatingAdd(nowMs, intervalMs(spec));
    if (kind == "cron") {
        Arena arena;
        auto v = json::parse(arena, spec);
        const json::Value *expr = v && v->isObject() ? v->findString("expr") : nullptr;
        return expr != nullptr ? cron::cronNextFire(expr->asString(), nowMs) : 0;
    }
    return 0;
}

bool whileSatisfied(runtime::Runtime &rt, std::string_view appId, std::string_view cond) {
    if (!rt.isLoaded(appId))
        return false;
    if (cond == "always")
        return true;
    if (cond == "window_open")
        return rt.focusedWindow(appId) != 0;
    if (cond == "visible")
        return rt.isVisible(appId);
    log::warning("runtime", "scheduler: unknown while_cond '" + std::string(cond) + "' for app=" + std::string(appId) +
                                "; treating as false");
    return false;
}

Scheduler::Scheduler(SchedulerWiring wiring) : w_(std::move(wiring)) {
    maxThreads_ = w_.jobThreads != 0 ? w_.jobThreads : std::max<size_t>(kMinJobThreads, std::thread::hardware_concurrency());
    share_ = std::max<size_t>(1, maxThreads_ / 4);
    threadCap_ = maxThreads_ * kJobPoolGrowth;
}

int64_t Scheduler::now() const {
    if (w_.nowMs)
        return w_.nowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

size_t Scheduler::runningJobs() const {
    std::lock_guard lock(mutex_);
    return running_ + queued_;
}

size_t Scheduler::jobThreads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool Scheduler::inFlight(std::string_view appId, std::string_view jobId) const {
    std::lock_guard lock(mutex_);
    return inFlight_.contains(JobKey(appId, jobId));
}

// ---- the tick and job threads ---------------------------------------------------------

void Scheduler::tick() {
    Arena arena;
    auto reply = w_.dispatchViaLoop ? w_.dispatchViaLoop(arena, R"({"id":"sched","action":"scheduler.claim_due"})")
                                    : Result<std::string>(fail(Error::Internal));
    if (!reply)
        return;
    auto v = json::parse(arena, *reply);
    if (!v || !v->isObject() || !v->trueAt("ok"))
        return;
    const json::Value *data = v->findObject("data");
    const json::Value *jobs = data != nullptr ? data->find("jobs") : nullptr;
    if (jobs == nullptr || !jobs->isArray())
        return;
    for (const json::Value &job : *jobs) {
        if (!job.isObject())
            continue;
        const json::Value *app = job.findString("app_id");
        const json::Value *id = job.findString("job_id");
        const json::Value *handler = job.findString("handler");
        if (app != nullptr && id != nullptr && handler != nullptr)
            (void)startJob(app->asString(), id->asString(), handler->asString());
    }
}

bool Scheduler::startJob(std::string_view appId, std::string_view jobId, std::string_view handler) {
    return enqueue(Run{std::string(appId), std::string(jobId), std::string(handler)});
}

bool Scheduler::enqueue(Run run) {
    JobKey key{run.appId, run.jobId};
    std::lock_guard lock(mutex_);
    if (closing_)
        return false;
    if (inFlight_.contains(key)) {
        if (run.event) {
            auto &behind = waiting_[key];
            if (behind.size() < kMaxWaitingEvents)
                behind.push_back(std::move(run));
            else
                eventDrops_.drop("runtime", "scheduler: event " + run.eventName + " dropped for app=" + run.appId +
                                                " job=" + run.jobId + ": too many waiting behind its run");
        }
        return false;
    }
    // Past the pool's size a thread is added only for a tovra with nothing going, when every
    // thread is held: however many tovras flood the pool with long runs, one with a due job
    // gets a thread of its own (up to the cap).
    auto app = apps_.find(run.appId);
    bool starving = app == apps_.end() || (app->second.running == 0 && app->second.queued.empty());
    bool grow = threads_ < maxThreads_ ? queued_ >= idleThreads_
                                       : starving && idleThreads_ == 0 && threads_ < threadCap_;
    if (grow) {
        auto thread = spawnThread(kJobStack, [this] { runnerMain(); }, kJobGuard);
        if (thread) {
            thread->detach();
            ++threads_;
        } else if (threads_ == 0) {
            log::warning("runtime", "scheduler: no job thread could start; run of app=" + run.appId +
                                        " job=" + run.jobId + " not made");
            return false;
        }
    }
    inFlight_.insert(key);
    queueLocked(std::move(run));
    return true;
}

void Scheduler::queueLocked(Run run) {
    AppRuns &app = apps_[run.appId];
    if (app.queued.empty())
        turn_.push_back(run.appId);
    app.queued.push_back(std::move(run));
    ++queued_;
    work_.notify_one();
}

bool Scheduler::mayStartLocked(const AppRuns &app) const {
    // Beyond the pool's size (threads added while every one is held) only a tovra with
    // nothing going starts a run.
    return app.running < share_ && (running_ < maxThreads_ || app.running == 0);
}

bool Scheduler::runnableLocked() const {
    for (const std::string &id : turn_)
        if (auto it = apps_.find(id); it != apps_.end() && mayStartLocked(it->second))
            return true;
    return false;
}

std::optional<Scheduler::Run> Scheduler::takeLocked() {
    // A tovra with nothing going comes first, then the others in turn.
    auto chosen = turn_.end();
    for (auto at = turn_.begin(); at != turn_.end(); ++at) {
        auto it = apps_.find(*at);
        if (it == apps_.end() || !mayStartLocked(it->second))
            continue;
        if (it->second.running == 0) {
            chosen = at;
            break;
        }
        if (chosen == turn_.end())
            chosen = at;
    }
    if (chosen != turn_.end()) {
        auto at = chosen;
        auto it = apps_.find(*at);
        AppRuns &app = it->second;
        Run run = std::move(app.queued.front());
        app.queued.pop_front();
        ++app.running;
        --queued_;
        // This tovra's turn is over: its next run waits until the others had theirs.
        std::string id = std::move(*at);
        turn_.erase(at);
        if (!app.queued.empty())
            turn_.push_back(std::move(id));
        return run;
    }
    return std::nullopt;
}

void Scheduler::runnerMain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A thread added past the pool's size leaves once nothing waits that it may take.
        if (threads_ > maxThreads_ && !runnableLocked() && !closing_)
            break;
        ++idleThreads_;
        work_.wait(lock, [&] { return runnableLocked() || closing_; });
        --idleThreads_;
        std::optional<Run> next = takeLocked();
        if (!next)
            break; // closing
        Run run = std::move(*next);
        ++running_;
        lock.unlock();
        try {
            if (run.event)
                runEvent(run);
            else
                runTimed(run);
        } catch (const std::bad_alloc &) {
            // The run's reply or its record could not be written; the thread goes on.
        }
        lock.lock();
        --running_;
        if (auto app = apps_.find(run.appId); app != apps_.end()) {
            --app->second.running;
            if (app->second.running == 0 && app->second.queued.empty())
                apps_.erase(app);
            else
                work_.notify_one(); // a run of this tovra held back by its share may start
        }
        JobKey key{run.appId, run.jobId};
        auto behind = waiting_.find(key);
        if (behind != waiting_.end() && !behind->second.empty() && !closing_) {
            // The job stays in flight: its next event runs now, behind the others queued.
            Run next = std::move(behind->second.front());
            behind->second.pop_front();
            if (behind->second.empty())
                waiting_.erase(behind);
            queueLocked(std::move(next));
        } else {
            if (behind != waiting_.end())
                waiting_.erase(behind);
            inFlight_.erase(key);
        }
        idle_.notify_all();
    }
    // Nothing of the scheduler is touched once the count has dropped: close() may free it.
    --threads_;
    idle_.notify_all();
}

void Scheduler::runTimed(const Run &run) {
    Arena arena;
    std::string request = R"({"id":"bg","action":"scheduler.run_job","params":{)";
    appendJobMembers(request, run.appId, run.jobId, run.handler);
    request.append("}}");
    auto reply = w_.dispatchHere ? w_.dispatchHere(arena, request) : Result<std::string>(fail(Error::Internal));
    std::string_view status = reply && replySucceeded(*reply) ? "ok" : "err";
    std::string finish = R"({"id":"fin","action":"scheduler.finish","params":{"app_id":)";
    json::appendQuoted(finish, run.appId);
    finish.append(R"(,"job_id":)");
    json::appendQuoted(finish, run.jobId);
    finish.append(R"(,"status":)");
    json::appendQuoted(finish, status);
    finish.append("}}");
    if (w_.dispatchViaLoop)
        (void)w_.dispatchViaLoop(arena, finish);
}

bool Scheduler::waitForJobs(int64_t ms) {
    // Settled: no job thread or event dispatch left, and no script still waiting on a child
    // (a run of a socket request holds the server's teardown as long as it waits).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    while (threads_ != 0 || dispatching_ != 0 || children_.running() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        idle_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

bool Scheduler::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Runs that have not begun are not made: their rows were re-armed when claimed.
        if (queued_ != 0)
            log::info("runtime", "scheduler: close: " + std::to_string(queued_) + " queued run(s) not made");
        for (auto it = apps_.begin(); it != apps_.end();) {
            for (const Run &r : it->second.queued)
                inFlight_.erase(JobKey(r.appId, r.jobId));
            it->second.queued.clear();
            it = it->second.running == 0 ? apps_.erase(it) : std::next(it);
        }
        turn_.clear();
        queued_ = 0;
        waiting_.clear();
        work_.notify_all();
    }
    children_.signalAll(SIGTERM);
    if (waitForJobs(w_.termGraceMs))
        return true;
    children_.signalAll(SIGKILL);
    if (waitForJobs(w_.killGraceMs))
        return true;
    std::lock_guard lock(mutex_);
    std::string still;
    for (const JobKey &k : inFlight_)
        still += " " + k.first + "/" + k.second;
    log::error("runtime", "scheduler: close: " + std::to_string(running_) + " job run(s) and " +
                              std::to_string(children_.running()) + " child process(es) still going:" + still +
                              (threads_ != 0 ? "; the handle is left allocated for them" : ""));
    return threads_ == 0 && dispatching_ == 0;
}

// ---- claims, listing, arming -------------------------------------------------------------

Result<std::string> Scheduler::claimDue(std::string_view id) {
    auto due = w_.provider->claimDueJobs(now());
    if (!due)
        return internalEnvelope(id, due.error());
    std::vector<const storage::DueJob *> handed;
    for (const storage::DueJob &j : *due) {
        bool hand = whileSatisfied(*w_.runtime, j.appId, j.whileCond);
        if (!hand && (j.whileCond == "window_open" || j.whileCond == "visible"))
            (void)w_.provider->disarmJob(j.appId, j.jobId); // until the next window attach
        else if (!hand && j.whileCond == "always")
            hand = w_.provider->isBackgroundActive(j.appId); // the run starts the tovra headless
        // A run still going skips this occurrence; the row is re-armed all the same.
        if (hand && !inFlight(j.appId, j.jobId))
            handed.push_back(&j);
    }
    return jobsReply(id, handed);
}

Result<std::string> Scheduler::listDue(std::string_view id) {
    auto due = w_.provider->listDueJobs(now());
    if (!due)
        return internalEnvelope(id, due.error());
    std::vector<const storage::DueJob *> kept;
    for (const storage::DueJob &j : *due)
        if (whileSatisfied(*w_.runtime, j.appId, j.whileCond))
            kept.push_back(&j);
    return jobsReply(id, kept);
}

Result<std::string> Scheduler::nextFire(std::string_view id) {
    return okEnvelope(id, R"({"next_fire_ms":)" + std::to_string(w_.provider->earliestNextFire()) + "}");
}

Result<std::string> Scheduler::armWindow(std::string_view id, const json::Value &params) {
    const json::Value *app = stringParam(params, "app_id");
    if (app == nullptr)
        return missing(id, "missing app_id");
    if (auto st = w_.provider->armWindowJobs(app->asString(), now()); !st)
        return internalEnvelope(id, st.error());
    return okEnvelope(id, R"({"armed":true})");
}

// ---- runs ------------------------------------------------------------------------------------

Result<std::string> Scheduler::runJob(std::string_view id, const json::Value &params) {
    const json::Value *app = stringParam(params, "app_id");
    if (app == nullptr)
        return missing(id, "missing params.app_id");
    const json::Value *handler = stringParam(params, "handler");
    if (handler == nullptr)
        return missing(id, "missing params.handler");
    if (handler->asString().empty())
        return missing(id, "empty params.handler");
    std::string_view jobId = stringOr(params, "job_id", handler->asString());
    std::string_view appId = app->asString();
    runtime::Runtime &rt = *w_.runtime;
    if (!rt.isLoaded(appId) && (params.trueAt("launch") || w_.provider->isBackgroundActive(appId)))
        (void)rt.launchApp(appId); // stays loaded after the run
    return runLoaded(id, appId, jobId, handler->asString());
}

Result<std::string> Scheduler::runLoaded(std::string_view id, std::string_view appId, std::string_view jobId,
                                         std::string_view handler) {
    runtime::Runtime &rt = *w_.runtime;
    // Keeps the record alive until the run ends, also when the tovra is quit meanwhile.
    runtime::AppRef activity = rt.beginAppActivity(appId);
    if (!activity)
        return errorEnvelope(id, "NOT_FOUND_TOVRA", "app not running");
    Arena arena;
    auto state = rt.readAppState(arena, appId, "");
    std::string scope = state && state->isObject() ? json::toString(*state) : std::string("{}");
    ScriptCall call{appId, handler, "{}", scope, rt.focusedWindow(appId), false, &children_};

    int64_t started = now();
    ScriptOutcome outcome;
    if (w_.runScript)
        outcome = w_.runScript(call);
    else
        outcome.envelope = fail(Error::FeatureNotAvailable);
    int64_t finished = now();

    if (!outcome.envelope) {
        std::string_view name = errorName(outcome.envelope.error());
        w_.provider->recordRun(appId, jobId, started, finished, "err", name, outcome.output);
        // A result too large for a reply has one code wherever the script ran.
        bool tooLarge = outcome.envelope.error() == Error::ResourceTooLarge;
        return errorEnvelope(id, tooLarge ? "RESOURCE_TOO_LARGE" : "SCRIPT_ERROR", name);
    }
    Classified c = classify(*outcome.envelope);
    w_.provider->recordRun(appId, jobId, started, finished, c.status, c.reason, outcome.output);
    return rewrapEnvelope(id, *outcome.envelope);
}

Result<std::string> Scheduler::finish(std::string_view id, const json::Value &params) {
    JobParams p = jobParams(id, params, "missing app_id", "missing job_id");
    if (p.refusal)
        return *p.refusal;
    if (auto st = w_.provider->finishJob(p.app, p.job, now(), stringOr(params, "status", "ok")); !st)
        return internalEnvelope(id, st.error());
    return okEnvelope(id, R"({"finished":true})");
}

// ---- the listing and steering verbs --------------------------------------------------------

Result<std::string> Scheduler::list(std::string_view id) {
    auto jobs = w_.provider->schedulerList();
    if (!jobs)
        return internalEnvelope(id, jobs.error());
    return okEnvelope(id, *jobs);
}

Result<std::string> Scheduler::runs(std::string_view id, const json::Value &params) {
    JobParams p = jobParams(id, params, "missing params.app_id", "missing params.job_id");
    if (p.refusal)
        return *p.refusal;
    auto runs = w_.provider->jobRunsJson(p.app, p.job);
    if (!runs)
        return internalEnvelope(id, runs.error());
    return okEnvelope(id, *runs);
}

Result<std::string> Scheduler::markRan(std::string_view id, const json::Value &params) {
    JobParams p = jobParams(id, params, "missing app_id", "missing job_id");
    if (p.refusal)
        return *p.refusal;
    if (auto st = w_.provider->markJobRan(p.app, p.job, now(), stringOr(params, "status", "ok")); !st)
        return internalEnvelope(id, st.error());
    return okEnvelope(id, R"({"marked":true})");
}

Result<std::string> Scheduler::setPaused(std::string_view id, const json::Value &params) {
    JobParams p = jobParams(id, params, "missing app_id", "missing job_id");
    if (p.refusal)
        return *p.refusal;
    bool paused = params.trueAt("paused");
    if (auto st = w_.provider->setJobPaused(p.app, p.job, paused); !st)
        return internalEnvelope(id, st.error());
    return okEnvelope(id, paused ? R"({"paused":true})" : R"({"paused":false})");
}

Result<std::string> Scheduler::setBackground(std::string_view id, const json::Value &params) {
    const json::Value *app = stringParam(params, "app_id");
    if (app == nullptr)
        return missing(id, "missing app_id");
    bool active = params.trueAt("active");
    if (auto st = w_.provider->setBackgroundActive(app->asString(), active, now()); !st)
        return internalEnvelope(id, st.error());
    // A tovra that ran headless for its jobs stops; one with a window open keeps running.
    if (!active && w_.runtime->focusedWindow(app->asString()) == 0)
        w_.runtime->quitApp(app->asString());
    return okEnvelope(id, active ? R"({"active":true})" : R"({"active":false})");
}

Result<std::string> Scheduler::runApp(std::string_view id, const json::Value &params) {
    const json::Value *app = stringParam(params, "app_id");
    if (app == nullptr)
        return missing(id, "missing params.app_id");
    auto jobs = w_.provider->alwaysJobs(app->asString());
    if (!jobs)
        return internalEnvelope(id, jobs.error());
    int spawned = 0;
    for (const storage::DueJob &j : *jobs)
        if (startJob(app->asString(), j.jobId, j.handler))
            ++spawned;
    return okEnvelope(id, R"({"spawned":)" + std::to_string(spawned) + "}");
}

// ---- event jobs ------------------------------------------------------------------------------

void Scheduler::dispatchEvent(std::string_view name, std::string_view payload, std::string_view source,
                              std::string_view version, std::optional<std::string_view> onlyApp) {
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return;
        ++dispatching_; // close() waits for this dispatch like for a job thread
    }
    struct Leave {
        Scheduler &s;
        ~Leave() {
            std::lock_guard lock(s.mutex_);
            --s.dispatching_;
            s.idle_.notify_all();
        }
    } leave{*this};
    try {
        // The rows are read first and run after, so no run writes while the query is open.
        auto rows = w_.provider->eventJobs(name);
        if (!rows) {
            log::warning("runtime", "plugin event dispatch failed: event=" + std::string(name) +
                                        " err=" + std::string(errorName(rows.error())));
            return;
        }
        runtime::Runtime &rt = *w_.runtime;
        std::string scope = R"({"event":)";
        json::appendQuoted(scope, name);
        scope.append(R"(,"source":)");
        json::appendQuoted(scope, source);
        scope.push_back('}');
        for (const storage::EventJob &job : *rows) {
            if (job.paused || (onlyApp && job.appId != *onlyApp))
                continue;
            if (!version.empty()) {
                auto resolved = rt.resolvedPluginVersion(job.appId, source);
                if (resolved && *resolved != version)
                    continue;
            }
            if (!whileSatisfied(rt, job.appId, job.whileCond))
                continue;
            Run run{job.appId, job.jobId, job.handler, true,
                    payload.empty() ? std::string("{}") : std::string(payload), scope, std::string(name)};
            (void)enqueue(std::move(run));
        }
    } catch (const std::bad_alloc &) {
        log::warning("runtime", "plugin event dispatch failed: event=" + std::string(name) + " err=OutOfMemory");
    }
}

void Scheduler::runEvent(const Run &run) {
    runtime::Runtime &rt = *w_.runtime;
    runtime::AppRef activity = rt.beginAppActivity(run.appId);
    if (!activity)
        return; // quit since the event came
    ScriptCall call{run.appId, run.handler, run.payload, run.scope, rt.focusedWindow(run.appId), true, &children_};
    ScriptOutcome outcome = w_.runScript ? w_.runScript(call) : ScriptOutcome{fail(Error::FeatureNotAvailable), {}};
    std::string_view status;
    if (!outcome.envelope) {
        log::warning("runtime", "event handler failed: app=" + run.appId + " job=" + run.jobId + " event=" +
                                    run.eventName + " err=" + std::string(errorName(outcome.envelope.error())));
        status = "err";
    } else {
        status = classify(*outcome.envelope).status;
    }
    (void)w_.provider->markJobRan(run.appId, run.jobId, now(), status);
}

} // namespace tovra::scheduler
