// The scheduler's statements on job rows (scheduler_jobs) and their run history
// (scheduler_runs). The rules for when a row is due and how it re-arms belong to the
// scheduler; this file only runs them against the database, each sequence under the lock.
#include "core/base/json.h"
#include "core/storage/provider.h"

namespace tovra::storage {

namespace {

constexpr int kClaimLimit = 64;
constexpr int kRunsKept = 20;

// The due rows, earliest first. The kinds are written as in the partial index
// `idx_scheduler_due`: SQLite uses it only for the same IN list, in the same order.
constexpr std::string_view kSelectDue =
    "SELECT app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond FROM scheduler_jobs\n"
    "  WHERE trigger_kind IN ('interval', 'cron', 'once') AND next_fire_at_ms > 0 AND next_fire_at_ms <= ?\n"
    "    AND paused = 0\n"
    "  ORDER BY next_fire_at_ms ASC LIMIT ?";

constexpr std::string_view kSetNextFire = "UPDATE scheduler_jobs SET next_fire_at_ms = ? WHERE app_id = ? AND job_id = ?";

DueJob dueJobOf(const Stmt &s) {
    return {std::string(s.text(0)), std::string(s.text(1)), std::string(s.text(2)),
            std::string(s.text(3)), std::string(s.text(4)), std::string(s.text(5))};
}

} // namespace

void Provider::setNextFire(NextFireFn fn) { nextFire_.store(fn); }

Result<std::vector<DueJob>> Provider::selectDue(int64_t nowMs) {
    auto stmt = TRY(cached(kSelectDue));
    TRY_STATUS(stmt.bindInt(1, nowMs));
    TRY_STATUS(stmt.bindInt(2, kClaimLimit));
    std::vector<DueJob> due;
    while (TRY(stmt.step()))
        due.push_back(dueJobOf(stmt));
    return due;
}

Result<std::vector<DueJob>> Provider::claimDueJobs(int64_t nowMs) {
    auto guard = lock();
    OwnWrite frame(*this);
    TRY_STATUS(exec(db_, "BEGIN IMMEDIATE"));
    auto body = [&]() -> Result<std::vector<DueJob>> {
        // Cron rows without a time (a failed arming, or a row from before arming at store).
        struct Unarmed {
            std::string appId, jobId, spec;
        };
        std::vector<Unarmed> unarmed;
        {
            auto stmt = TRY(cached("SELECT app_id, job_id, trigger_spec_json FROM scheduler_jobs\n"
                                   "  WHERE trigger_kind = 'cron' AND next_fire_at_ms <= 0"));
            while (TRY(stmt.step()))
                unarmed.push_back({std::string(stmt.text(0)), std::string(stmt.text(1)), std::string(stmt.text(2))});
        }
        for (const Unarmed &u : unarmed) {
            int64_t next = nextFireOf("cron", u.spec, nowMs);
            if (next <= 0)
                continue;
            auto up = TRY(cached(kSetNextFire));
            TRY_STATUS(up.bindInt(1, next));
            TRY_STATUS(up.bindText(2, u.appId));
            TRY_STATUS(up.bindText(3, u.jobId));
            TRY_STATUS(up.run());
        }
        std::vector<DueJob> due = TRY(selectDue(nowMs));
        for (const DueJob &j : due) {
            auto up = TRY(cached(kSetNextFire));
            TRY_STATUS(up.bindInt(1, nextFireOf(j.kind, j.spec, nowMs)));
            TRY_STATUS(up.bindText(2, j.appId));
            TRY_STATUS(up.bindText(3, j.jobId));
            TRY_STATUS(up.run());
        }
        return due;
    };
    auto due = body();
    if (!due) {
        (void)exec(db_, "ROLLBACK");
        return due;
    }
    if (auto st = exec(db_, "COMMIT"); !st) {
        (void)exec(db_, "ROLLBACK");
        return fail(st.error());
    }
    return due;
}

Result<std::vector<DueJob>> Provider::listDueJobs(int64_t nowMs) {
    auto guard = lock();
    return selectDue(nowMs);
}

int64_t Provider::earliestNextFire() {
    auto guard = lock();
    auto stmt = cached("SELECT COALESCE(MIN(next_fire_at_ms), 0) FROM scheduler_jobs\n"
                       "  WHERE trigger_kind IN ('interval', 'cron', 'once') AND next_fire_at_ms > 0 AND paused = 0");
    if (!stmt)
        return 0;
    auto row = stmt->step();
    if (!row || !*row)
        return 0;
    int64_t v = stmt->integer(0);
    return v < 1 ? 0 : v;
}

Status Provider::disarmJob(std::string_view appId, std::string_view jobId) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto stmt = TRY(cached(kSetNextFire));
    TRY_STATUS(stmt.bindInt(1, 0));
    TRY_STATUS(stmt.bindText(2, appId));
    TRY_STATUS(stmt.bindText(3, jobId));
    return stmt.run();
}

Status Provider::armWindowJobs(std::string_view appId, int64_t nowMs) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto stmt = TRY(cached("UPDATE scheduler_jobs SET next_fire_at_ms = ?\n"
                           "  WHERE app_id = ? AND next_fire_at_ms = 0 AND while_cond IN ('window_open', 'visible')"));
    TRY_STATUS(stmt.bindInt(1, nowMs));
    TRY_STATUS(stmt.bindText(2, appId));
    return stmt.run();
}

void Provider::recordRun(std::string_view appId, std::string_view jobId, int64_t startedAtMs, int64_t finishedAtMs,
                         std::string_view status, std::string_view reason, std::string_view output) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto insert = [&]() -> Status {
        auto stmt = TRY(cached("INSERT INTO scheduler_runs(app_id, job_id, started_at_ms, finished_at_ms, status, "
                               "reason, output) VALUES(?,?,?,?,?,?,?)"));
        TRY_STATUS(stmt.bindText(1, appId));
        TRY_STATUS(stmt.bindText(2, jobId));
        TRY_STATUS(stmt.bindInt(3, startedAtMs));
        TRY_STATUS(stmt.bindInt(4, finishedAtMs));
        TRY_STATUS(stmt.bindText(5, status));
        TRY_STATUS(stmt.bindText(6, reason));
        TRY_STATUS(stmt.bindText(7, output));
        return stmt.run();
    };
    if (!insert())
        return;
    auto prune = [&]() -> Status {
        auto stmt = TRY(cached("DELETE FROM scheduler_runs WHERE app_id = ? AND job_id = ? AND id NOT IN (\n"
                               "  SELECT id FROM scheduler_runs WHERE app_id = ? AND job_id = ? ORDER BY id DESC "
                               "LIMIT ?)"));
        TRY_STATUS(stmt.bindText(1, appId));
        TRY_STATUS(stmt.bindText(2, jobId));
        TRY_STATUS(stmt.bindText(3, appId));
        TRY_STATUS(stmt.bindText(4, jobId));
        TRY_STATUS(stmt.bindInt(5, kRunsKept));
        return stmt.run();
    };
    (void)prune();
}

Status Provider::markJobRan(std::string_view appId, std::string_view jobId, int64_t nowMs, std::string_view status) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto read = TRY(cached("SELECT trigger_kind, trigger_spec_json FROM scheduler_jobs WHERE app_id = ? AND job_id = ?"));
    TRY_STATUS(read.bindText(1, appId));
    TRY_STATUS(read.bindText(2, jobId));
    if (!TRY(read.step()))
        return {};
    int64_t next = nextFireOf(read.text(0), read.text(1), nowMs);
    auto up = TRY(cached("UPDATE scheduler_jobs SET next_fire_at_ms = ?, last_fire_at_ms = ?, last_status = ?\n"
                         "  WHERE app_id = ? AND job_id = ?"));
    TRY_STATUS(up.bindInt(1, next));
    TRY_STATUS(up.bindInt(2, nowMs));
    TRY_STATUS(up.bindText(3, status));
    TRY_STATUS(up.bindText(4, appId));
    TRY_STATUS(up.bindText(5, jobId));
    return up.run();
}

Status Provider::finishJob(std::string_view appId, std::string_view jobId, int64_t nowMs, std::string_view status) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto stmt =
        TRY(cached("UPDATE scheduler_jobs SET last_fire_at_ms = ?, last_status = ? WHERE app_id = ? AND job_id = ?"));
    TRY_STATUS(stmt.bindInt(1, nowMs));
    TRY_STATUS(stmt.bindText(2, status));
    TRY_STATUS(stmt.bindText(3, appId));
    TRY_STATUS(stmt.bindText(4, jobId));
    return stmt.run();
}

Result<std::string> Provider::jobRunsJson(std::string_view appId, std::string_view jobId) {
    auto guard = lock();
    auto stmt = TRY(cached("SELECT started_at_ms, finished_at_ms, status, reason, output FROM scheduler_runs\n"
                           "  WHERE app_id = ? AND job_id = ? ORDER BY id DESC"));
    TRY_STATUS(stmt.bindText(1, appId));
    TRY_STATUS(stmt.bindText(2, jobId));
    std::string out = R"({"runs":[)";
    bool first = true;
    while (TRY(stmt.step())) {
        out.append(first ? R"({"started_at_ms":)" : R"(,{"started_at_ms":)");
        first = false;
        out.append(std::to_string(stmt.integer(0)));
        out.append(R"(,"finished_at_ms":)");
        out.append(std::to_string(stmt.integer(1)));
        out.append(R"(,"status":)");
        json::appendQuoted(out, stmt.text(2));
        out.append(R"(,"reason":)");
        json::appendQuoted(out, stmt.text(3));
        out.append(R"(,"output":)");
        json::appendQuoted(out, stmt.text(4));
        out.push_back('}');
    }
    out.append("]}");
    return out;
}

Status Provider::setJobPaused(std::string_view appId, std::string_view jobId, bool paused) {
    auto guard = lock();
    OwnWrite frame(*this);
    auto stmt = TRY(cached("UPDATE scheduler_jobs SET paused = ? WHERE app_id = ? AND job_id = ?"));
    TRY_STATUS(stmt.bindInt(1, paused ? 1 : 0));
    TRY_STATUS(stmt.bindText(2, appId));
    TRY_STATUS(stmt.bindText(3, jobId));
    return stmt.run();
}

Result<std::vector<DueJob>> Provider::alwaysJobs(std::string_view appId) {
    auto guard = lock();
    auto stmt = TRY(cached("SELECT app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond\n"
                           "  FROM scheduler_jobs WHERE app_id = ? AND while_cond = 'always' AND paused = 0\n"
                           "  ORDER BY job_id ASC"));
    TRY_STATUS(stmt.bindText(1, appId));
    std::vector<DueJob> jobs;
    while (TRY(stmt.step()))
        jobs.push_back(dueJobOf(stmt));
    return jobs;
}

Result<std::vector<EventJob>> Provider::eventJobs(std::string_view eventName) {
    auto guard = lock();
    auto stmt = TRY(cached("SELECT app_id, job_id, handler, while_cond, paused\n"
                           "  FROM scheduler_jobs\n"
                           "  WHERE trigger_kind = 'event'\n"
                           "    AND json_extract(trigger_spec_json, '$.event') = ?"));
    TRY_STATUS(stmt.bindText(1, eventName));
    std::vector<EventJob> jobs;
    while (TRY(stmt.step()))
        jobs.push_back({std::string(stmt.text(0)), std::string(stmt.text(1)), std::string(stmt.text(2)),
                        std::string(stmt.text(3)), stmt.integer(4) != 0});
    return jobs;
}

} // namespace tovra::storage
