// The scheduler's costs against their floors:
//  - cronNextFire of an expression that never matches (0 0 30 2 *), TZ unset, against 1,830
//    localtime_r and mktime pairs (one per day of the horizon), with the plain search of one
//    normalisation per minute beside them;
//  - a claim over 10,000 job rows with 64 due against the same statements run raw on a
//    connection of their own.
#include "core/scripts/cron.h"
#include "core/scripts/cron_minute_scan.h"
#include "core/scripts/scheduler.h"
#include "core/storage/provider.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

using namespace tovra;

namespace {

constexpr int64_t kNow = 1'781'517'600'000; // 2026-06-15 10:00 UTC

void unsetZone() {
    unsetenv("TZ");
    tzset();
}

void BM_CronNextFireNeverMatching(benchmark::State &state) {
    unsetZone();
    for (auto _ : state)
        benchmark::DoNotOptimize(cron::cronNextFire("0 0 30 2 *", kNow));
}
BENCHMARK(BM_CronNextFireNeverMatching);

void BM_LocaltimeMktimePairs1830(benchmark::State &state) {
    unsetZone();
    for (auto _ : state) {
        time_t t = time_t(kNow / 1000);
        for (int day = 0; day < 1830; ++day, t += 86'400) {
            std::tm tm{};
            localtime_r(&t, &tm);
            benchmark::DoNotOptimize(mktime(&tm));
        }
    }
}
BENCHMARK(BM_LocaltimeMktimePairs1830);

void BM_CronMinuteScanNeverMatching(benchmark::State &state) {
    unsetZone();
    for (auto _ : state)
        benchmark::DoNotOptimize(cron::cronNextFireByMinutes("0 0 30 2 *", kNow));
}
BENCHMARK(BM_CronMinuteScanNeverMatching)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10,000 interval rows due at 1, 2, 3 ... ms; a claim at 64·k finds the 64 rows after the
// last claim's, since claimed rows re-arm an hour after their claim.
constexpr int kRows = 10'000;
constexpr int kDue = 64;
constexpr int kRounds = kRows / kDue;

struct JobTable {
    std::string dir;
    std::unique_ptr<storage::Provider> provider;
    JobTable() {
        char tmpl[] = "/tmp/tovra-sched-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        provider = std::move(*storage::Provider::open(dir + "/tovra.sqlite3"));
        provider->setNextFire(&scheduler::computeNextFire);
        if (!provider->putTovra("bench", R"({"manifest":{"id":"bench"},"ui":{}})", 1))
            std::abort();
        reset();
    }
    ~JobTable() {
        provider.reset();
        std::filesystem::remove_all(dir);
    }
    void reset() {
        auto guard = provider->lock();
        (void)storage::exec(provider->db(), "DELETE FROM scheduler_jobs; BEGIN");
        auto ins = storage::Stmt::prepare(provider->db(),
                                          "INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, "
                                          "trigger_spec_json, handler, while_cond, next_fire_at_ms, "
                                          "last_fire_at_ms, last_status) VALUES('bench', ?, 'interval', "
                                          "'{\"ms\":3600000}', 'run', 'always', ?, 0, 'never')");
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_reset(ins->raw());
            (void)ins->bindText(1, "job" + std::to_string(i));
            (void)ins->bindInt(2, i);
            if (auto st = ins->run(); !st) {
                std::fprintf(stderr, "insert: %s %s\n", std::string(errorName(st.error())).c_str(), sqlite3_errmsg(provider->db()));
                std::abort();
            }
        }
        (void)storage::exec(provider->db(), "COMMIT");
    }
};

template <class Claim> void claimRounds(benchmark::State &state, JobTable &t, Claim &&claim) {
    int round = 0;
    for (auto _ : state) {
        if (round == kRounds) {
            state.PauseTiming();
            t.reset();
            round = 0;
            state.ResumeTiming();
        }
        size_t n = claim(int64_t(++round) * kDue);
        if (n != size_t(kDue)) {
            state.SkipWithError("a claim did not find 64 due rows");
            return;
        }
    }
}

void BM_ClaimDue10000Rows64Due(benchmark::State &state) {
    JobTable t;
    claimRounds(state, t, [&](int64_t now) {
        auto due = t.provider->claimDueJobs(now);
        return due ? due->size() : 0;
    });
}
BENCHMARK(BM_ClaimDue10000Rows64Due);

// The claim's statements with nothing around them, on the provider's connection (with its
// attached memory database, which makes BEGIN IMMEDIATE lock two databases): prepared once,
// the re-arm time fixed, no copies of the rows.
void BM_ClaimStatementsRaw(benchmark::State &state) {
    JobTable t;
    sqlite3 *db = t.provider->db();
    sqlite3_stmt *repair, *select, *update;
    sqlite3_prepare_v2(db,
                       "SELECT app_id, job_id, trigger_spec_json FROM scheduler_jobs\n"
                       "  WHERE trigger_kind = 'cron' AND next_fire_at_ms <= 0",
                       -1, &repair, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond FROM "
                       "scheduler_jobs\n  WHERE trigger_kind IN ('interval', 'cron', 'once') AND next_fire_at_ms > 0 "
                       "AND next_fire_at_ms <= ?\n    AND paused = 0\n  ORDER BY next_fire_at_ms ASC LIMIT 64",
                       -1, &select, nullptr);
    sqlite3_prepare_v2(db, "UPDATE scheduler_jobs SET next_fire_at_ms = ? WHERE app_id = ? AND job_id = ?", -1,
                       &update, nullptr);
    std::string ids[kDue];
    claimRounds(state, t, [&](int64_t now) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        while (sqlite3_step(repair) == SQLITE_ROW) {
        }
        sqlite3_reset(repair);
        sqlite3_bind_int64(select, 1, now);
        size_t n = 0;
        while (sqlite3_step(select) == SQLITE_ROW && n < size_t(kDue))
            ids[n++] = reinterpret_cast<const char *>(sqlite3_column_text(select, 1));
        sqlite3_reset(select);
        for (size_t i = 0; i < n; ++i) {
            sqlite3_bind_int64(update, 1, now + 3'600'000);
            sqlite3_bind_text(update, 2, "bench", -1, SQLITE_STATIC);
            sqlite3_bind_text(update, 3, ids[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return n;
    });
    sqlite3_finalize(repair);
    sqlite3_finalize(select);
    sqlite3_finalize(update);
}
BENCHMARK(BM_ClaimStatementsRaw);

} // namespace
