// The background-activity pane and a job's page without the toolkit: the job and run rows as
// the user runtime's scheduler reports them, the requests sent for them, the two formatters of
// times and durations, and the two models (list, detail) that the Qt views draw. Requests go
// through the user runtime's verb dispatcher on a worker; every model change and callback
// happens on the main thread. The models are held by shared pointers: a reply that arrives
// after the view is gone is dropped.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "core/base/json.h"

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

struct SchedJob {
    std::string id; // appId + "::" + jobId
    std::string appId;
    std::string name; // the tovra's name in the interface language
    std::string jobId;
    std::string handler;
    std::string triggerKind;
    std::string whileCond = "always";
    std::string lastStatus = "never";
    double nextFireMs = 0;
    double lastFireMs = 0;
    bool paused = false;
    bool bgActive = false;
    bool operator==(const SchedJob &) const = default;

    // "always" and "" jobs may run while the tovra has no window.
    bool mayRunHeadless() const { return whileCond == "always" || whileCond.empty(); }
};

struct SchedRun {
    std::string id; // fresh for every decoded run
    double startedAtMs = 0;
    double finishedAtMs = 0;
    std::string status = "err";
    std::string reason;
    std::string output;
};

// One element of "jobs" or "runs"; mistyped or missing members take their defaults.
// A job's tovra name is read in `language` ("": the interface language).
SchedJob decodeSchedJob(const json::Value &element, std::string_view language = {});
SchedRun decodeSchedRun(const json::Value &element);

// The rows of a reply {"ok":true,"data":{"jobs"|"runs":[objects...]}}; none for anything else.
std::optional<std::vector<SchedJob>> decodeJobsReply(std::string_view reply, std::string_view language = {});
std::optional<std::vector<SchedRun>> decodeRunsReply(std::string_view reply);

// The request envelopes, compact, members in the order id, action, params.
std::string schedListRequest();
std::string schedRunsRequest(const SchedJob &job);
std::string schedRunJobRequest(const SchedJob &job);
std::string schedPausedRequest(const SchedJob &job, bool paused);
std::string schedBackgroundRequest(const SchedJob &job, bool active);

// A run's duration: "999ms", "1.0s", "125.0s" (a full stop whatever the locale); none when it
// has no finish time or finished before it started.
std::optional<std::string> schedDuration(const SchedRun &run);

// A time that may lie either side of now (a next run), or one that has happened (a last run,
// a run's start), which never reads as the future.
enum class Tense { Any, Past };
// `ms` relative to `nowMs` as a short phrase in `language` ("in 5 min.", "3 hr. ago"), in the
// largest unit that fits. One formatter per language is kept; thread-safe.
std::string schedRelative(double ms, double nowMs, const std::string &language, Tense tense = Tense::Any);
// The same with a formatter made for the call (what the cached one is measured against).
std::string schedRelativeUncached(double ms, double nowMs, const std::string &language, Tense tense = Tense::Any);
// Now, in the interface language.
std::string schedRelative(double ms, Tense tense = Tense::Any);
// The unit and whole count the phrase names: equal steps give equal phrases in one language.
struct RelativeStep {
    double count = 0;
    int unit = -1;
    bool operator==(const RelativeStep &o) const {
        return count == o.count && std::signbit(count) == std::signbit(o.count) && unit == o.unit;
    }
};
RelativeStep schedRelativeStep(double ms, double nowMs, Tense tense = Tense::Any);
double nowUnixMs();

// How the pane reaches the user runtime. `background` runs a task on a worker (the client
// blocks); `main` hands a task back to the main thread.
struct SchedContext {
    std::function<std::shared_ptr<TovraClient>()> userClient;
    std::function<void(std::function<void()>)> background;
    std::function<void(std::function<void()>)> main;
    // A repeating timer on the main thread; dropping the handle stops it.
    std::function<std::shared_ptr<void>(double seconds, std::function<void()> tick)> startTimer;
};

// Sends one request through the user client's verb dispatcher on a worker and hands the reply
// to `done` on the main thread. Without a client `done` gets "" at once. True when sent.
bool schedDispatch(const SchedContext &ctx, std::string request, std::function<void(std::string)> done);

// The job list (`BackgroundActivitySection`'s state).
class BackgroundActivityModel : public std::enable_shared_from_this<BackgroundActivityModel> {
public:
    static constexpr double kRefreshSeconds = 15;
    static std::shared_ptr<BackgroundActivityModel> make(SchedContext ctx);

    const std::vector<SchedJob> &jobs() const { return jobs_; }
    const std::optional<std::string> &loadError() const { return loadError_; }
    // Called on the main thread after every change of jobs or loadError.
    std::function<void()> onChange;

    // The pane came on screen: one load, and the refresh timer when it is not running yet.
    void appear();
    void load();

private:
    explicit BackgroundActivityModel(SchedContext ctx) : ctx_(std::move(ctx)) {}
    SchedContext ctx_;
    std::vector<SchedJob> jobs_;
    std::optional<std::string> loadError_;
    std::shared_ptr<void> timer_;
};

// A job's page (`JobDetailView`'s state).
class JobDetailModel : public std::enable_shared_from_this<JobDetailModel> {
public:
    static std::shared_ptr<JobDetailModel> make(SchedContext ctx, SchedJob job);

    const SchedJob &job() const { return job_; }
    const std::optional<std::vector<SchedRun>> &runs() const { return runs_; }
    bool paused() const { return paused_; }
    bool bgActive() const { return bgActive_; }
    // "Runs only when a window is open." shows.
    bool showsForegroundFooter() const { return job_.mayRunHeadless() && !bgActive_; }
    std::function<void()> onChange;

    void appear() { fetchRuns(); }
    void fetchRuns();
    void runNow();
    // The switches: the state changes at once; the requests of both switches go one after
    // another, each after the previous one was answered, so the stored flags end as shown.
    void setPaused(bool paused);
    void setBackground(bool active);

private:
    struct SwitchQueue;
    JobDetailModel(SchedContext ctx, SchedJob job);
    void sendSwitch(std::string request);
    void changed();

    SchedContext ctx_;
    SchedJob job_;
    std::optional<std::vector<SchedRun>> runs_;
    bool paused_, bgActive_;
    std::shared_ptr<SwitchQueue> switches_;
};

} // namespace tovra::host
