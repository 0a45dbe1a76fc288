#include "Tovra/SettingsView/background_activity.h"

#include "Tovra/Shell/l10n.h"
#include "core/base/ulid.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

namespace tovra::host {

namespace {

// Scheduler replies are small; anything deeper or larger than this is not one. Strings point
// into the reply: the rows copy them out before the reply goes.
constexpr json::ParseOptions kReplyLimits{32, size_t(16) << 20, false, true};

std::string stringAt(const json::Value &o, std::string_view key, std::string_view fallback) {
    const json::Value *v = o.findString(key);
    return std::string(v ? v->asString() : fallback);
}

double numberAt(const json::Value &o, std::string_view key) {
    const json::Value *v = o.find(key);
    if (v == nullptr)
        return 0;
    switch (v->kind()) {
    case json::Kind::Int: return double(v->asInt());
    case json::Kind::Float: return v->asFloat();
    case json::Kind::NumberText: {
        // Beyond 64 bits: read as a double, as any JSON number is taken.
        std::string_view t = v->asString();
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        return d;
    }
    default: return 0;
    }
}

bool boolAt(const json::Value &o, std::string_view key) {
    const json::Value *v = o.find(key);
    return v != nullptr && v->isBool() && v->asBool();
}

std::string freshRunId() {
    uint8_t b[16];
    fillRandom(b, sizeof b);
    b[6] = uint8_t((b[6] & 0x0f) | 0x40);
    b[8] = uint8_t((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// The "data" member's array `key` when the reply succeeded and every element is an object.
template <typename Row, typename Decode>
std::optional<std::vector<Row>> decodeRows(std::string_view reply, std::string_view key, Decode decode) {
    Arena arena;
    auto v = json::parse(arena, reply, kReplyLimits);
    if (!v || !v->isObject() || !v->trueAt("ok"))
        return std::nullopt;
    const json::Value *data = v->findObject("data");
    const json::Value *rows = data ? data->find(key) : nullptr;
    if (rows == nullptr || !rows->isArray())
        return std::nullopt;
    std::vector<Row> out;
    out.reserve(rows->size());
    for (const json::Value &e : *rows) {
        if (!e.isObject())
            return std::nullopt;
        out.push_back(decode(e));
    }
    return out;
}

std::string request(std::string_view tag, std::string_view action, std::string_view params) {
    std::string out = R"({"id":")";
    out += tag;
    out += R"(","action":")";
    out += action;
    out += R"(","params":)";
    out += params;
    out += '}';
    return out;
}

// {"app_id":…,"job_id":…, then `rest` (already written, with its leading comma)}.
std::string jobParams(const SchedJob &job, std::string_view rest) {
    std::string p = R"({"app_id":)";
    json::appendQuoted(p, job.appId);
    p += R"(,"job_id":)";
    json::appendQuoted(p, job.jobId);
    p += rest;
    p += '}';
    return p;
}

// The largest unit that fits, and the whole count of it (truncated toward zero).
std::pair<double, URelativeDateTimeUnit> relativeUnit(double seconds) {
    double a = std::fabs(seconds);
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                     {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    for (const Step &s : steps)
        if (a >= s.size)
            return {std::trunc(seconds / s.size), s.unit};
    return {std::trunc(seconds), UDAT_REL_UNIT_SECOND};
}

std::unique_ptr<icu::RelativeDateTimeFormatter> makeFormatter(const std::string &language) {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(language.c_str()), nullptr, UDAT_STYLE_SHORT,
                                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return nullptr;
    return f;
}

// A moment within the second is "in 0 sec.", unless it is one already past: ICU reads -0 as
// the past. A past moment stamped a little ahead of this clock is now, not the future.
RelativeStep stepOf(double ms, double nowMs, Tense tense) {
    if (tense == Tense::Past && ms > nowMs)
        ms = nowMs;
    auto [count, unit] = relativeUnit((ms - nowMs) / 1000.0);
    return {count == 0 ? (tense == Tense::Past ? -0.0 : 0.0) : count, int(unit)};
}

std::string format(const icu::RelativeDateTimeFormatter *f, double ms, double nowMs, Tense tense) {
    if (f == nullptr)
        return {};
    RelativeStep step = stepOf(ms, nowMs, tense);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    f->formatNumeric(step.count, URelativeDateTimeUnit(step.unit), text, status);
    std::string out;
    if (U_SUCCESS(status))
        text.toUTF8String(out);
    return out;
}

} // namespace

SchedJob decodeSchedJob(const json::Value &e, std::string_view language) {
    SchedJob j;
    j.appId = stringAt(e, "app_id", "");
    j.jobId = stringAt(e, "job_id", "");
    j.id = j.appId + "::" + j.jobId;
    j.name = L10n::resolve(e.find("app_name"), j.appId, language);
    j.handler = stringAt(e, "handler", "");
    j.triggerKind = stringAt(e, "trigger_kind", "");
    j.whileCond = stringAt(e, "while_cond", "always");
    j.lastStatus = stringAt(e, "last_status", "never");
    j.nextFireMs = numberAt(e, "next_fire_at_ms");
    j.lastFireMs = numberAt(e, "last_fire_at_ms");
    j.paused = boolAt(e, "paused");
    j.bgActive = boolAt(e, "bg_active");
    return j;
}

SchedRun decodeSchedRun(const json::Value &e) {
    SchedRun r;
    r.id = freshRunId();
    r.startedAtMs = numberAt(e, "started_at_ms");
    r.finishedAtMs = numberAt(e, "finished_at_ms");
    r.status = stringAt(e, "status", "err");
    r.reason = stringAt(e, "reason", "");
    r.output = stringAt(e, "output", "");
    return r;
}

std::optional<std::vector<SchedJob>> decodeJobsReply(std::string_view reply, std::string_view language) {
    return decodeRows<SchedJob>(reply, "jobs", [language](const json::Value &e) { return decodeSchedJob(e, language); });
}

std::optional<std::vector<SchedRun>> decodeRunsReply(std::string_view reply) {
    return decodeRows<SchedRun>(reply, "runs", decodeSchedRun);
}

std::string schedListRequest() { return request("settings-sched", "scheduler.list", "{}"); }

std::string schedRunsRequest(const SchedJob &job) {
    return request("sched-runs", "scheduler.runs", jobParams(job, ""));
}

std::string schedRunJobRequest(const SchedJob &job) {
    std::string rest = R"(,"handler":)";
    json::appendQuoted(rest, job.handler);
    rest += R"(,"launch":true)";
    return request("sched-run", "scheduler.run_job", jobParams(job, rest));
}

std::string schedPausedRequest(const SchedJob &job, bool paused) {
    return request("sched-pause", "scheduler.set_paused", jobParams(job, paused ? R"(,"paused":true)" : R"(,"paused":false)"));
}

std::string schedBackgroundRequest(const SchedJob &job, bool active) {
    std::string p = R"({"app_id":)";
    json::appendQuoted(p, job.appId);
    p += active ? R"(,"active":true})" : R"(,"active":false})";
    return request("sched-bg", "scheduler.set_background", p);
}

std::optional<std::string> schedDuration(const SchedRun &run) {
    if (!(run.finishedAtMs > 0))
        return std::nullopt;
    double d = run.finishedAtMs - run.startedAtMs;
    if (d < 0 || std::isnan(d))
        return std::nullopt;
    char buf[64];
    if (d < 1000) {
        auto r = std::to_chars(buf, buf + sizeof buf, int64_t(d));
        return std::string(buf, r.ptr) + "ms";
    }
    // std::to_chars ignores the C and Qt locales alike: always a full stop.
    auto r = std::to_chars(buf, buf + sizeof buf, d / 1000.0, std::chars_format::fixed, 1);
    if (r.ec != std::errc())
        return std::nullopt;
    return std::string(buf, r.ptr) + "s";
}

std::string schedRelative(double ms, double nowMs, const std::string &language, Tense tense) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<icu::RelativeDateTimeFormatter>> formatters;
    std::lock_guard lock(m);
    auto it = formatters.find(language);
    if (it == formatters.end())
        it = formatters.emplace(language, makeFormatter(language)).first;
    return format(it->second.get(), ms, nowMs, tense);
}

std::string schedRelativeUncached(double ms, double nowMs, const std::string &language, Tense tense) {
    auto f = makeFormatter(language);
    return format(f.get(), ms, nowMs, tense);
}

double nowUnixMs() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string schedRelative(double ms, Tense tense) {
    return schedRelative(ms, nowUnixMs(), L10n::effectiveLanguage(), tense);
}

RelativeStep schedRelativeStep(double ms, double nowMs, Tense tense) { return stepOf(ms, nowMs, tense); }

namespace {

// Sends `request` on a worker and runs `then` there on the reply; what `then` returns runs on
// the main thread. Without a client both run at once on the caller's thread, with "".
bool dispatchThen(const SchedContext &ctx, std::string request,
                  std::function<std::function<void()>(std::string reply)> then) {
    std::shared_ptr<TovraClient> client = ctx.userClient ? ctx.userClient() : nullptr;
    if (!client) {
        then({})();
        return false;
    }
    auto main = ctx.main;
    ctx.background([client, main, request = std::move(request), then = std::move(then)]() mutable {
        main(then(client->dispatchInproc(request)));
    });
    return true;
}

} // namespace

bool schedDispatch(const SchedContext &ctx, std::string request, std::function<void(std::string)> done) {
    return dispatchThen(ctx, std::move(request), [done = std::move(done)](std::string reply) mutable {
        return std::function<void()>(
            [done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
    });
}

// The list.

std::shared_ptr<BackgroundActivityModel> BackgroundActivityModel::make(SchedContext ctx) {
    return std::shared_ptr<BackgroundActivityModel>(new BackgroundActivityModel(std::move(ctx)));
}

void BackgroundActivityModel::appear() {
    load();
    if (!timer_ && ctx_.startTimer) {
        std::weak_ptr<BackgroundActivityModel> weak = weak_from_this();
        timer_ = ctx_.startTimer(kRefreshSeconds, [weak] {
            if (auto self = weak.lock())
                self->load();
        });
    }
}

void BackgroundActivityModel::load() {
    if (!ctx_.userClient || !ctx_.userClient()) {
        loadError_ = L10n::t("Background service isn't ready.");
        if (onChange)
            onChange();
        return;
    }
    // The reply is decoded on the worker (names in the language read here, on the main
    // thread); the main thread only takes the rows.
    std::weak_ptr<BackgroundActivityModel> weak = weak_from_this();
    std::string language = L10n::effectiveLanguage();
    dispatchThen(ctx_, schedListRequest(), [weak, language = std::move(language)](std::string reply) {
        return std::function<void()>([weak, jobs = decodeJobsReply(reply, language)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            if (jobs) {
                self->loadError_.reset();
                self->jobs_ = std::move(*jobs);
            } else {
                self->loadError_ = L10n::t("Couldn't read background activity.");
            }
            if (self->onChange)
                self->onChange();
        });
    });
}

// A job's page.

// Outlives the page: a switch flipped just before leaving is still stored.
struct JobDetailModel::SwitchQueue {
    SchedContext ctx;
    std::deque<std::string> pending;
    bool inFlight = false;

    static void pump(const std::shared_ptr<SwitchQueue> &q) {
        if (q->inFlight || q->pending.empty())
            return;
        std::string next = std::move(q->pending.front());
        q->pending.pop_front();
        q->inFlight = true;
        if (!schedDispatch(q->ctx, std::move(next), [q](std::string) {
                q->inFlight = false;
                pump(q);
            })) {
            // No client: nothing is sent, now or later.
            q->inFlight = false;
            q->pending.clear();
        }
    }
};

std::shared_ptr<JobDetailModel> JobDetailModel::make(SchedContext ctx, SchedJob job) {
    return std::shared_ptr<JobDetailModel>(new JobDetailModel(std::move(ctx), std::move(job)));
}

JobDetailModel::JobDetailModel(SchedContext ctx, SchedJob job)
    : ctx_(std::move(ctx)), job_(std::move(job)), paused_(job_.paused), bgActive_(job_.bgActive),
      switches_(std::make_shared<SwitchQueue>()) {
    switches_->ctx = ctx_;
}

void JobDetailModel::changed() {
    if (onChange)
        onChange();
}

void JobDetailModel::fetchRuns() {
    std::weak_ptr<JobDetailModel> weak = weak_from_this();
    schedDispatch(ctx_, schedRunsRequest(job_), [weak](std::string reply) {
        auto self = weak.lock();
        if (!self)
            return;
        auto runs = decodeRunsReply(reply);
        self->runs_ = runs ? std::move(*runs) : std::vector<SchedRun>{};
        self->changed();
    });
}

void JobDetailModel::runNow() {
    std::weak_ptr<JobDetailModel> weak = weak_from_this();
    auto after = [weak](std::string) {
        if (auto self = weak.lock())
            self->fetchRuns();
    };
    schedDispatch(ctx_, schedRunJobRequest(job_), after);
}

void JobDetailModel::sendSwitch(std::string request) {
    switches_->pending.push_back(std::move(request));
    SwitchQueue::pump(switches_);
}

void JobDetailModel::setPaused(bool paused) {
    paused_ = paused;
    changed();
    sendSwitch(schedPausedRequest(job_, paused));
}

void JobDetailModel::setBackground(bool active) {
    bgActive_ = active;
    changed();
    sendSwitch(schedBackgroundRequest(job_, active));
}

} // namespace tovra::host
