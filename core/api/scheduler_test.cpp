// The scheduler through a real handle: claims and re-arming, the tick and its job threads,
// runs and their history, the steering verbs, event jobs and close. Scripts run through a
// fake runner whose behaviour the handler name picks.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/api/test_support.h"
#include "core/base/envelope.h"
#include "core/scripts/cron.h"
#include "core/scripts/test_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/wait.h>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;
using namespace std::chrono_literals;

namespace {

int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Waits up to 20 s for a condition; sanitizers and a loaded machine make things slow.
template <class F> bool eventually(F &&f) {
    for (int i = 0; i < 2000; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return f();
}

// Handlers: "ok", "throws", "returnsFalse", "logs", "noModule" (an error name), "slow"
// (sleeps slowMs), "block" (waits for release()), "child" (waits on a child that never ends).
struct FakeScripts {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> texts; // app|handler|args|scope|direct
    int running = 0, maxRunning = 0, started = 0;
    bool released = false;
    std::atomic<int> slowMs{1000};
    std::atomic<pid_t> childPid{-1};

    scheduler::ScriptOutcome run(const scheduler::ScriptCall &c) {
        {
            std::lock_guard lock(mu);
            texts.push_back(std::string(c.appId) + "|" + std::string(c.handler) + "|" + std::string(c.argsJson) + "|" +
                            std::string(c.scopeJson) + "|" + (c.direct ? "direct" : "loop"));
            ++started;
            maxRunning = std::max(maxRunning, ++running);
        }
        scheduler::ScriptOutcome out = behave(c);
        std::lock_guard lock(mu);
        --running;
        cv.notify_all();
        return out;
    }

    scheduler::ScriptOutcome behave(const scheduler::ScriptCall &c) {
        std::string_view h = c.handler;
        if (h == "throws")
            return {R"({"ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: boom"}})", ""};
        if (h == "returnsFalse")
            return {R"({"ok":true,"data":{"result":{"ok":false}}})", ""};
        if (h == "logs")
            return {R"({"ok":true,"data":{"result":1}})", "a\nb\n"};
        if (h == "control")
            return {R"({"ok":true,"data":{"result":1}})", std::string("esc\x1b[0m bell\x07 \"q\"\n", 19)};
        if (h == "noModule")
            return {fail(Error::NotFoundField), "partial\n"};
        if (h == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
        if (h == "block") {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return released; });
        }
        if (h == "child") {
            auto child = c.io->spawn({"/bin/sleep", "1000"}, {}, nullptr, StdioMode::Ignore, StdioMode::Ignore,
                                     StdioMode::Ignore);
            if (!child)
                return {fail(child.error()), ""};
            childPid = child->pid;
            auto status = c.io->waitChild(*child);
            return {R"({"ok":true,"data":{"result":)" + std::to_string(status.value_or(99)) + "}}", ""};
        }
        return {R"({"ok":true,"data":{"result":null}})", ""};
    }

    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
    int startedCount() {
        std::lock_guard lock(mu);
        return started;
    }
    std::vector<std::string> takeTexts() {
        std::lock_guard lock(mu);
        return std::exchange(texts, {});
    }
};

constexpr std::string_view kJobs =
    R"({"manifest":{"id":"jobs","version":"1.0.0","name":"Jobs","requires":[{"plugin":"hotkey"}],)"
    R"("jobs":[{"id":"a","run":"ok","every":"1h"},{"id":"b","run":"logs","every":"1h"},)"
    R"({"id":"w","run":"ok","every":"1h","while":"window_open"},)"
    R"({"id":"hot","run":"ok","on":"hotkey.fired"},{"id":"hotw","run":"ok","on":"hotkey.fired","while":"window_open"}]},)"
    R"("ui":{"type":"Page"}})";

constexpr std::string_view kPlain =
    R"({"manifest":{"id":"plain","version":"1.0.0","name":"N","jobs":[{"id":"hot","run":"throws","on":"hotkey.fired"}]},)"
    R"("ui":{"type":"Page"}})";

struct Handle {
    std::string dir = tempDir("tovra-scheduler");
    FakeScripts scripts;
    Core *core = nullptr;
    bool closed = false;

    Handle() {
        OpenOptions o;
        o.scriptRunner = [this](const scheduler::ScriptCall &c) { return scripts.run(c); };
        o.makeRuntime = [](Core &c) {
            RuntimeWiring w = providerWiring(*c.provider);
            // The tovra's requirement on hotkey resolves to 1.3.0.
            w.extra.pluginList = [] { return std::vector<runtime::PluginVersion>{{"hotkey", "1.3.0"}}; };
            w.extra.pluginHasNamespace = [](std::string_view ns) { return ns == "hotkey"; };
            w.extra.pluginResolve = [](std::string_view ns, std::string_view) -> std::optional<std::string> {
                if (ns == "hotkey")
                    return std::string("1.3.0");
                return std::nullopt;
            };
            w.extra.pluginDispatch = [](const runtime::PluginCall &) -> Result<std::string> {
                return fail(Error::NotFoundPlugin);
            };
            return makeRuntimePort(c, std::move(w));
        };
        core = openCore(dir.c_str(), o);
        EXPECT_NE(core, nullptr);
    }
    ~Handle() {
        close();
        std::filesystem::remove_all(dir);
    }
    void close() {
        if (!closed)
            closeCore(core);
        closed = true;
    }
    runtime::Runtime &rt() { return *runtimeOf(*core); }

    void install(std::string_view id, std::string_view package) {
        ASSERT_TRUE(core->provider->putTovra(id, package, 1));
    }
    std::string dispatch(std::string_view request) {
        return take(tovra_dispatch_inproc(core, request.data(), request.size()));
    }
    std::string verb(std::string_view action, std::string_view params = "{}") {
        return dispatch(R"({"id":"t","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}");
    }
    // A row written directly, for states an install never produces.
    void row(std::string_view app, std::string_view job, std::string_view kind, std::string_view spec,
             std::string_view handler, std::string_view whileCond, int64_t next, int paused = 0) {
        auto guard = core->provider->lock();
        auto st = storage::Stmt::prepare(core->provider->db(),
                                         "INSERT OR REPLACE INTO scheduler_jobs(app_id, job_id, trigger_kind, "
                                         "trigger_spec_json, handler, while_cond, next_fire_at_ms, last_fire_at_ms, "
                                         "last_status, paused) VALUES(?,?,?,?,?,?,?,0,'never',?)");
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->bindText(1, app));
        ASSERT_TRUE(st->bindText(2, job));
        ASSERT_TRUE(st->bindText(3, kind));
        ASSERT_TRUE(st->bindText(4, spec));
        ASSERT_TRUE(st->bindText(5, handler));
        ASSERT_TRUE(st->bindText(6, whileCond));
        ASSERT_TRUE(st->bindInt(7, next));
        ASSERT_TRUE(st->bindInt(8, paused));
        ASSERT_TRUE(st->run());
    }
    // One value of the row (or the count) that the query selects for the app and job ids.
    std::optional<std::string> cell(const std::string &sql, std::string_view app, std::string_view job) {
        auto guard = core->provider->lock();
        auto st = storage::Stmt::prepare(core->provider->db(), sql);
        EXPECT_TRUE(st) << sql;
        if (!st || !st->bindText(1, app) || !st->bindText(2, job))
            return std::nullopt;
        auto r = st->step();
        return r && *r ? std::optional<std::string>(st->text(0)) : std::nullopt;
    }
    int64_t column(std::string_view app, std::string_view job, const char *col) {
        auto v = cell(std::string("SELECT ") + col + " FROM scheduler_jobs WHERE app_id=? AND job_id=?", app, job);
        return v ? std::stoll(*v) : -12345;
    }
    std::string status(std::string_view app, std::string_view job) {
        return cell("SELECT last_status FROM scheduler_jobs WHERE app_id=? AND job_id=?", app, job).value_or("<none>");
    }
    int runCount(std::string_view app, std::string_view job) {
        return int(std::stoll(*cell("SELECT COUNT(*) FROM scheduler_runs WHERE app_id=? AND job_id=?", app, job)));
    }
    // The ids of the jobs a claim hands out, in order.
    std::vector<std::string> claim() {
        std::string reply = verb("scheduler.claim_due");
        Arena a;
        auto v = json::parse(a, reply);
        std::vector<std::string> ids;
        EXPECT_TRUE(v && v->trueAt("ok")) << reply;
        if (!v || !v->trueAt("ok"))
            return ids;
        for (const json::Value &j : *v->findObject("data")->find("jobs"))
            ids.emplace_back(j.stringOr("job_id", ""));
        return ids;
    }
    void waitIdle() {
        ASSERT_TRUE(eventually([&] { return core->scheduler->runningJobs() == 0; }));
    }
};

constexpr std::string_view kBare = R"({"manifest":{"id":"xa","version":"1.0.0","name":"N"},"ui":{"type":"Page"}})";

std::string bare(std::string_view id) {
    std::string p(kBare);
    p.replace(p.find("\"xa\""), 4, "\"" + std::string(id) + "\"");
    return p;
}

TEST(Scheduler, IntervalRowsRearmFromTheClaim) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    struct Case {
        const char *job, *spec;
        int64_t interval;
    } cases[] = {
        {"ms", R"({"ms":5000})", 5000}, {"float", R"({"ms":2500.9})", 2500}, {"text", R"({"ms":"5s"})", 60000},
        {"empty", "{}", 60000},         {"notjson", "every 5s", 60000},
    };
    for (const Case &c : cases)
        h.row("xa", c.job, "interval", c.spec, "ok", "always", 1);
    int64_t before = wallMs();
    auto handed = h.claim();
    int64_t after = wallMs();
    EXPECT_EQ(handed.size(), std::size(cases));
    for (const Case &c : cases) {
        int64_t next = h.column("xa", c.job, "next_fire_at_ms");
        EXPECT_GE(next, before + c.interval) << c.job;
        EXPECT_LE(next, after + c.interval) << c.job;
    }
    EXPECT_TRUE(h.claim().empty()); // re-armed into the future
}

TEST(Scheduler, SeventyOverdueRowsComeIn64AndThen6) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    for (int i = 0; i < 70; ++i)
        h.row("xa", "j" + std::to_string(100 + i), "interval", R"({"ms":3600000})", "ok", "always", 1000 + i);
    auto first = h.claim();
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.front(), "j100");
    EXPECT_EQ(first.back(), "j163");
    auto second = h.claim();
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second.front(), "j164");
    h.waitIdle();
}

TEST(Scheduler, ConcurrentClaimsHandEachOccurrenceOutOnce) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    for (int i = 0; i < 60; ++i)
        h.row("xa", "j" + std::to_string(i), "interval", R"({"ms":3600000})", "ok", "always", 1 + i);
    std::mutex mu;
    std::vector<std::string> all;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                auto ids = h.claim();
                std::lock_guard lock(mu);
                all.insert(all.end(), ids.begin(), ids.end());
            }
        });
    for (auto &t : threads)
        t.join();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 60u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    tovra_scheduler_tick(nullptr); // a null handle does nothing
}

TEST(Scheduler, OnceWindowAndBackgroundRules) {
    Handle h;
    h.install("xa", bare("xa"));
    h.install("ya", bare("ya"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    h.row("xa", "once", "once", "{}", "ok", "always", 1);
    h.row("xa", "win", "interval", R"({"ms":60000})", "ok", "window_open", 1);
    h.row("xa", "odd", "interval", R"({"ms":60000})", "ok", "sometimes", 1);
    h.row("xa", "paused", "cron", R"({"expr":"* * * * *"})", "ok", "always", 0, 1);
    h.row("ya", "bg", "interval", R"({"ms":60000})", "ok", "always", 1); // y is not loaded

    EXPECT_EQ(h.claim(), std::vector<std::string>{"once"});
    EXPECT_EQ(h.column("xa", "once", "next_fire_at_ms"), 0);
    EXPECT_EQ(h.column("xa", "win", "next_fire_at_ms"), 0); // disarmed until a window attaches
    EXPECT_GT(h.column("xa", "odd", "next_fire_at_ms"), 0); // skipped, still armed
    EXPECT_GT(h.column("xa", "paused", "next_fire_at_ms"), 0); // armed, though never selected
    EXPECT_GT(h.column("ya", "bg", "next_fire_at_ms"), 0);      // the occurrence was skipped

    test_support::Sink sink;
    ASSERT_NE(tovra_window_attach(h.core, "xa", test_support::Sink::call, &sink, "main"), 0u);
    EXPECT_EQ(h.claim(), std::vector<std::string>{"win"});

    h.row("ya", "bg", "interval", R"({"ms":60000})", "ok", "always", 1);
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.set_background", R"({"app_id":"ya","active":true})")));
    EXPECT_EQ(h.verb("scheduler.list_due"), h.verb("scheduler.list_due")); // listing changes nothing
    tovra_scheduler_tick(h.core);
    EXPECT_TRUE(eventually([&] { return h.runCount("ya", "bg") == 1 && h.status("ya", "bg") == "ok"; }));
    h.waitIdle();
    EXPECT_TRUE(h.rt().isLoaded("ya")); // its run started it headless, and it stays
}

TEST(Scheduler, NextFireCountsAJobFromItsInstall) {
    Handle h;
    EXPECT_EQ(h.verb("scheduler.next_fire"), R"({"id":"t","ok":true,"data":{"next_fire_ms":0}})");
    EXPECT_EQ(tovra_scheduler_next_fire(h.core), 0);
    h.install("cc", R"({"manifest":{"id":"cc","version":"1.0.0","name":"N","jobs":[{"id":"daily","run":"ok","cron":"0 4 * * *"}]},)"
                   R"("ui":{"type":"Page"}})");
    int64_t next = tovra_scheduler_next_fire(h.core);
    EXPECT_EQ(next, cron::cronNextFire("0 4 * * *", wallMs()));
    EXPECT_GT(next, wallMs());
    // Marking re-arms it at once too.
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.mark_ran", R"({"app_id":"cc","job_id":"daily"})")));
    EXPECT_EQ(h.column("cc", "daily", "next_fire_at_ms"), next);
    EXPECT_EQ(h.status("cc", "daily"), "ok");
}

TEST(Scheduler, RunJobParamsAndOutcomes) {
    Handle h;
    h.install("xa", bare("xa"));
    struct Case {
        const char *params, *want;
    } errors[] = {
        {R"({"handler":"ok"})", R"("message":"missing params.app_id")"},
        {R"({"app_id":"xa"})", R"("message":"missing params.handler")"},
        {R"({"app_id":"xa","handler":""})", R"("message":"empty params.handler")"},
        {R"({"app_id":"xa","handler":"ok","launch":"yes"})", R"({"code":"NOT_FOUND_TOVRA","message":"app not running"})"},
    };
    for (const Case &c : errors)
        EXPECT_NE(h.verb("scheduler.run_job", c.params).find(c.want), std::string::npos) << c.params;
    EXPECT_EQ(h.runCount("xa", "ok"), 0);

    EXPECT_EQ(h.verb("scheduler.run_job", R"({"app_id":"xa","handler":"ok","launch":true})"),
              R"({"id":"t","ok":true,"data":{"result":null}})");
    EXPECT_EQ(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"j","handler":"throws"})"),
              R"({"id":"t","ok":false,"error":{"code":"SCRIPT_ERROR","message":"Error: boom"}})");
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"f","handler":"returnsFalse"})")));
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"l","handler":"logs"})")));
    EXPECT_EQ(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"n","handler":"noModule"})"),
              R"({"id":"t","ok":false,"error":{"code":"SCRIPT_ERROR","message":"NotFoundField"}})");

    struct Run {
        const char *job, *runs;
    } runs[] = {
        {"ok", R"("status":"ok","reason":"","output":""})"}, // without job_id, under the handler's name
        {"j", R"("status":"err","reason":"Error: boom","output":""})"},
        {"f", R"("status":"ok","reason":"","output":""})"},
        {"l", R"("status":"ok","reason":"","output":"a\nb\n"})"},
        {"n", R"("status":"err","reason":"NotFoundField","output":"partial\n"})"},
    };
    for (const Run &r : runs) {
        std::string reply = h.verb("scheduler.runs", R"({"app_id":"xa","job_id":")" + std::string(r.job) + "\"}");
        EXPECT_NE(reply.find(r.runs), std::string::npos) << reply;
    }
    EXPECT_NE(h.verb("scheduler.runs", R"({"app_id":"xa"})").find("missing params.job_id"), std::string::npos);
    EXPECT_EQ(h.verb("scheduler.runs", R"({"app_id":"xa","job_id":"never"})"), R"({"id":"t","ok":true,"data":{"runs":[]}})");
}

TEST(Scheduler, RunHistoryKeepsTwentyPerJobAndEscapesEveryControlByte) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    ASSERT_TRUE(replySucceeded(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"other","handler":"ok"})")));
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(replySucceeded(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"many","handler":"ok"})")));
    EXPECT_EQ(h.runCount("xa", "many"), 20);
    EXPECT_EQ(h.runCount("xa", "other"), 1);

    ASSERT_TRUE(replySucceeded(h.verb("scheduler.run_job", R"({"app_id":"xa","job_id":"cc","handler":"control"})")));
    std::string reply = h.verb("scheduler.runs", R"({"app_id":"xa","job_id":"cc"})");
    Arena a;
    auto v = json::parse(a, reply);
    ASSERT_TRUE(v) << reply;
    const json::Value &run = (*v->findObject("data")->find("runs"))[0];
    EXPECT_EQ(run.stringOr("output", ""), std::string_view("esc\x1b[0m bell\x07 \"q\"\n", 19));
    EXPECT_EQ(reply.find('\x1b'), std::string::npos);
}

TEST(Scheduler, SteeringVerbs) {
    Handle h;
    h.install("xa", R"({"manifest":{"id":"xa","version":"1.0.0","name":"N","jobs":[)"
                   R"({"id":"a","run":"ok","every":"1h"},{"id":"b","run":"ok","once":true},)"
                   R"({"id":"w","run":"ok","every":"1h","while":"window_open"},)"
                   R"({"id":"p","run":"ok","every":"1h"}]},"ui":{"type":"Page"}})");
    EXPECT_EQ(h.verb("scheduler.set_paused", R"({"app_id":"xa","job_id":"p","paused":true})"),
              R"({"id":"t","ok":true,"data":{"paused":true}})");
    EXPECT_EQ(h.column("xa", "p", "paused"), 1);
    EXPECT_EQ(h.verb("scheduler.set_paused", R"({"app_id":"xa","job_id":"a","paused":1})"),
              R"({"id":"t","ok":true,"data":{"paused":false}})");
    EXPECT_NE(h.verb("scheduler.set_paused", R"({"app_id":"xa"})").find("missing job_id"), std::string::npos);

    // Two unpaused "always" jobs start; the window job and the paused one do not.
    ASSERT_TRUE(h.rt().launchApp("xa"));
    EXPECT_EQ(h.verb("scheduler.run_app", R"({"app_id":"xa"})"), R"({"id":"t","ok":true,"data":{"spawned":2}})");
    h.waitIdle();
    EXPECT_TRUE(eventually([&] { return h.status("xa", "a") == "ok" && h.status("xa", "b") == "ok"; }));
    EXPECT_EQ(h.status("xa", "p"), "never");
    EXPECT_EQ(h.verb("scheduler.run_app", R"({"app_id":"none"})"), R"({"id":"t","ok":true,"data":{"spawned":0}})");
    EXPECT_NE(h.verb("scheduler.run_app", "{}").find("missing params.app_id"), std::string::npos);

    // mark_ran: default "ok", interval re-armed from now, an unknown job changes nothing.
    int64_t before = wallMs();
    EXPECT_EQ(h.verb("scheduler.mark_ran", R"({"app_id":"xa","job_id":"w","status":"err"})"),
              R"({"id":"t","ok":true,"data":{"marked":true}})");
    EXPECT_GE(h.column("xa", "w", "next_fire_at_ms"), before + 3'600'000);
    EXPECT_EQ(h.status("xa", "w"), "err");
    EXPECT_EQ(h.verb("scheduler.mark_ran", R"({"app_id":"xa","job_id":"nope"})"),
              R"({"id":"t","ok":true,"data":{"marked":true}})");
    EXPECT_EQ(h.verb("scheduler.finish", R"({"app_id":"xa","job_id":"nope"})"),
              R"({"id":"t","ok":true,"data":{"finished":true}})");

    // Background off quits a tovra without a window, not one with a window.
    EXPECT_EQ(h.verb("scheduler.set_background", R"({"app_id":"xa","active":false})"),
              R"({"id":"t","ok":true,"data":{"active":false}})");
    EXPECT_FALSE(h.rt().isLoaded("xa"));
    test_support::Sink sink;
    ASSERT_NE(tovra_window_attach(h.core, "xa", test_support::Sink::call, &sink, "main"), 0u);
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.set_background", R"({"app_id":"xa","active":false})")));
    EXPECT_TRUE(h.rt().isLoaded("xa"));
    EXPECT_FALSE(h.core->provider->isBackgroundActive("xa"));

    std::string list = h.verb("scheduler.list");
    EXPECT_NE(list.find(R"("job_id":"p","trigger_kind":"interval")"), std::string::npos) << list;
}

TEST(Scheduler, MissingParamsAreNamedInOrder) {
    Handle h;
    struct Case {
        const char *action, *params, *message;
    } cases[] = {
        {"scheduler.arm_window", "{}", "missing app_id"},
        {"scheduler.arm_window", R"({"app_id":7})", "missing app_id"},
        {"scheduler.finish", R"({"job_id":"j"})", "missing app_id"},
        {"scheduler.finish", R"({"app_id":"a"})", "missing job_id"},
        {"scheduler.mark_ran", R"({"job_id":"j"})", "missing app_id"},
        {"scheduler.mark_ran", R"({"app_id":"a","job_id":null})", "missing job_id"},
        {"scheduler.runs", R"({"job_id":"j"})", "missing params.app_id"},
        {"scheduler.set_paused", R"({"job_id":"j","paused":true})", "missing app_id"},
        {"scheduler.set_background", R"({"active":true})", "missing app_id"},
        {"scheduler.run_app", R"({"app_id":["a"]})", "missing params.app_id"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(h.verb(c.action, c.params),
                  R"({"id":"t","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":")" + std::string(c.message) +
                      "\"}}")
            << c.action << " " << c.params;
    EXPECT_EQ(h.verb("scheduler.arm_window", R"({"app_id":"none"})"), R"({"id":"t","ok":true,"data":{"armed":true}})");
    EXPECT_EQ(h.verb("scheduler.list_due"), R"({"id":"t","ok":true,"data":{"jobs":[]}})");
    EXPECT_EQ(h.verb("scheduler.list"), R"({"id":"t","ok":true,"data":{"jobs":[]}})");
}

TEST(Scheduler, ATickReturnsBeforeItsJobsEnd) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    for (const char *job : {"j1", "j2", "j3"})
        h.row("xa", job, "interval", R"({"ms":3600000})", "block", "always", 1);
    tovra_scheduler_tick(h.core);
    EXPECT_TRUE(eventually([&] { return h.scripts.startedCount() == 3; }));
    EXPECT_EQ(h.core->scheduler->runningJobs(), 3u);
    EXPECT_EQ(h.runCount("xa", "j1"), 0);
    h.scripts.release();
    h.waitIdle();
    for (const char *job : {"j1", "j2", "j3"}) {
        EXPECT_EQ(h.runCount("xa", job), 1);
        EXPECT_TRUE(eventually([&] { return h.status("xa", job) == "ok"; }));
    }
}

TEST(Scheduler, AJobInFlightIsNotStartedAgain) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    h.scripts.slowMs = 1000;
    h.row("xa", "slow", "interval", R"({"ms":100})", "slow", "always", 1);
    auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        tovra_scheduler_tick(h.core);
        std::this_thread::sleep_for(50ms);
    }
    h.waitIdle();
    EXPECT_LE(h.scripts.startedCount(), 2);
    EXPECT_GE(h.scripts.startedCount(), 1);
    EXPECT_EQ(h.scripts.maxRunning, 1);

    // run_app skips it too while it runs.
    h.scripts.slowMs = 1000;
    h.row("xa", "slow", "interval", R"({"ms":3600000})", "slow", "always", 0);
    EXPECT_EQ(h.verb("scheduler.run_app", R"({"app_id":"xa"})"), R"({"id":"t","ok":true,"data":{"spawned":1}})");
    EXPECT_EQ(h.verb("scheduler.run_app", R"({"app_id":"xa"})"), R"({"id":"t","ok":true,"data":{"spawned":0}})");
    h.waitIdle();
}

TEST(Scheduler, EventJobs) {
    Handle h;
    h.install("jobs", kJobs);
    h.install("plain", kPlain);
    h.install("idle", R"({"manifest":{"id":"idle","version":"1.0.0","name":"N","jobs":[{"id":"hot","run":"ok","on":"hotkey.fired"}]},)"
                      R"("ui":{"type":"Page"}})"); // never loaded
    ASSERT_TRUE(h.rt().launchApp("jobs"));
    ASSERT_TRUE(h.rt().launchApp("plain"));
    auto &s = *h.core->scheduler;

    s.dispatchEvent("hotkey.fired", R"({"id":"k1"})", "jobs", "");
    h.waitIdle(); // the runs go to the job threads
    auto texts = h.scripts.takeTexts();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         R"(jobs|ok|{"id":"k1"}|{"event":"hotkey.fired","source":"jobs"}|direct)",
                         R"(plain|throws|{"id":"k1"}|{"event":"hotkey.fired","source":"jobs"}|direct)",
                     }));
    EXPECT_EQ(h.status("jobs", "hot"), "ok");
    EXPECT_GT(h.column("jobs", "hot", "last_fire_at_ms"), 0);
    EXPECT_EQ(h.status("plain", "hot"), "err"); // its handler threw
    EXPECT_EQ(h.status("jobs", "hotw"), "never");
    EXPECT_EQ(h.status("idle", "hot"), "never");

    // Version: against the resolved 1.3.0 of "jobs"; "plain" has no resolution and runs.
    s.dispatchEvent("hotkey.fired", "", "hotkey", "1.2.0");
    h.waitIdle(); // the runs go to the job threads
    EXPECT_EQ(h.scripts.takeTexts(),
              std::vector<std::string>{R"(plain|throws|{}|{"event":"hotkey.fired","source":"hotkey"}|direct)"});
    s.dispatchEvent("hotkey.fired", "", "hotkey", "1.3.0");
    h.waitIdle(); // the runs go to the job threads
    EXPECT_EQ(h.scripts.takeTexts().size(), 2u);

    // Paused event jobs do not run; names and sources are JSON strings in the scope.
    EXPECT_TRUE(replySucceeded(h.verb("scheduler.set_paused", R"({"app_id":"plain","job_id":"hot","paused":true})")));
    s.dispatchEvent("hotkey.fired", "{}", "a\"b", "");
    h.waitIdle(); // the runs go to the job threads
    EXPECT_EQ(h.scripts.takeTexts(),
              std::vector<std::string>{R"(jobs|ok|{}|{"event":"hotkey.fired","source":"a\"b"}|direct)"});
    s.dispatchEvent("clipboard.changed", "{}", "clipboard", "");
    h.waitIdle(); // the runs go to the job threads
    EXPECT_TRUE(h.scripts.takeTexts().empty());
}

TEST(Scheduler, ManyDueJobsShareABoundedPoolAndEachRunsOnce) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    size_t pool = std::max<size_t>(scheduler::kMinJobThreads, std::thread::hardware_concurrency());
    int jobs = int(pool) * 3;
    h.scripts.slowMs = 50;
    for (int i = 0; i < jobs; ++i)
        h.row("xa", "j" + std::to_string(i), "interval", R"({"ms":3600000})", "slow", "always", 1);
    tovra_scheduler_tick(h.core);
    EXPECT_LE(h.core->scheduler->jobThreads(), pool);
    ASSERT_TRUE(eventually([&] { return h.scripts.startedCount() == jobs; }));
    h.waitIdle();
    EXPECT_LE(h.scripts.maxRunning, int(pool));
    for (int i = 0; i < jobs; ++i)
        EXPECT_EQ(h.runCount("xa", "j" + std::to_string(i)), 1) << i; // none lost, none twice
}

TEST(Scheduler, ATovraFloodingThePoolKeepsToItsShareAndOthersRunBesideIt) {
    Handle h;
    h.install("xa", bare("xa"));
    h.install("xb", bare("xb"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    ASSERT_TRUE(h.rt().launchApp("xb"));
    auto &s = *h.core->scheduler;
    int share = int(s.shareOfPool());
    ASSERT_GE(share, 4); // a quarter of a pool of at least 16
    int flood = share * 4;
    for (int i = 0; i < flood; ++i)
        h.row("xa", "f" + std::to_string(i), "interval", R"({"ms":3600000})", "block", "always", 1);
    tovra_scheduler_tick(h.core);
    ASSERT_TRUE(eventually([&] { return h.scripts.startedCount() == share; }));
    // The flood's other runs wait while its share is taken, however many threads are idle...
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.scripts.startedCount(), share);
    // ...and a job of another tovra starts at once beside them.
    h.row("xb", "q", "interval", R"({"ms":3600000})", "quick", "always", 1);
    tovra_scheduler_tick(h.core);
    EXPECT_TRUE(eventually([&] { return h.runCount("xb", "q") == 1; }));
    EXPECT_EQ(h.scripts.startedCount(), share + 1);
    h.scripts.release();
    h.waitIdle();
    EXPECT_LE(h.scripts.maxRunning, share + 1);
    for (int i = 0; i < flood; ++i)
        EXPECT_EQ(h.runCount("xa", "f" + std::to_string(i)), 1) << i; // held back, never lost
}

TEST(Scheduler, TovrasHoldingEveryThreadStillLeaveOneForAnothersDueJob) {
    // Twelve tovras each hold their share of the pool with runs that do not end, so every
    // thread is held: another tovra's job still starts at once, on a thread the pool grows by,
    // and the pool stays within its cap.
    Handle h;
    auto &s = *h.core->scheduler;
    int share = int(s.shareOfPool());
    std::vector<std::string> flooders;
    for (int t = 0; t < 12; ++t) {
        flooders.push_back("fl" + std::to_string(t));
        h.install(flooders.back(), bare(flooders.back()));
        ASSERT_TRUE(h.rt().launchApp(flooders.back()));
        for (int i = 0; i < share; ++i)
            h.row(flooders.back(), "f" + std::to_string(i), "interval", R"({"ms":3600000})", "block", "always", 1);
    }
    h.install("xq", bare("xq"));
    ASSERT_TRUE(h.rt().launchApp("xq"));
    size_t pool = std::max<size_t>(scheduler::kMinJobThreads, std::thread::hardware_concurrency());
    tovra_scheduler_tick(h.core);
    ASSERT_TRUE(eventually([&] { return h.scripts.startedCount() >= int(pool); }));
    for (int round = 0; round < 3; ++round) {
        h.row("xq", "q" + std::to_string(round), "interval", R"({"ms":3600000})", "quick", "always", 1);
        tovra_scheduler_tick(h.core);
        EXPECT_TRUE(eventually([&] { return h.runCount("xq", "q" + std::to_string(round)) == 1; })) << round;
    }
    EXPECT_LE(s.jobThreads(), pool * scheduler::kJobPoolGrowth);
    h.scripts.release();
    h.waitIdle();
    for (const std::string &f : flooders)
        for (int i = 0; i < share; ++i)
            EXPECT_EQ(h.runCount(f, "f" + std::to_string(i)), 1) << f << " " << i; // held back, never lost
}

TEST(Scheduler, AnEventJobThatNeverReturnsHoldsUpOnlyItsOwnLaterEvents) {
    Handle h;
    h.install("slowpoke", R"({"manifest":{"id":"slowpoke","version":"1.0.0","name":"N",)"
                          R"("jobs":[{"id":"hot","run":"block","on":"hotkey.fired"}]},"ui":{"type":"Page"}})");
    h.install("jobs", kJobs);
    ASSERT_TRUE(h.rt().launchApp("slowpoke"));
    ASSERT_TRUE(h.rt().launchApp("jobs"));
    auto &s = *h.core->scheduler;
    // The dispatch returns while the blocked run waits; the other tovra's job runs.
    for (int i = 0; i < 3; ++i)
        s.dispatchEvent("hotkey.fired", "{\"n\":" + std::to_string(i) + "}", "x", "");
    EXPECT_TRUE(eventually([&] { return h.status("jobs", "hot") == "ok"; }));
    EXPECT_EQ(h.status("slowpoke", "hot"), "never");
    {
        std::lock_guard lock(h.scripts.mu);
        EXPECT_EQ(std::count_if(h.scripts.texts.begin(), h.scripts.texts.end(),
                                [](const std::string &t) { return t.starts_with("slowpoke|"); }),
                  1); // a job never overlaps itself
    }
    h.scripts.release();
    h.waitIdle();
    std::vector<std::string> slow;
    for (const std::string &t : h.scripts.takeTexts())
        if (t.starts_with("slowpoke|"))
            slow.push_back(t.substr(0, t.find("|{\"event\"")));
    EXPECT_EQ(slow, (std::vector<std::string>{R"(slowpoke|block|{"n":0})", R"(slowpoke|block|{"n":1})",
                                              R"(slowpoke|block|{"n":2})"}));
}

TEST(Scheduler, EventsQueuedOnTheLoopRunTheirJobs) {
    Handle h;
    h.install("jobs", kJobs);
    ASSERT_TRUE(h.rt().launchApp("jobs"));
    loopAsyncEnqueue(*h.core, "hotkey.fired", R"({"id":2})", "jobs", "");
    EXPECT_TRUE(eventually([&] { return h.status("jobs", "hot") == "ok"; }));
}

TEST(Scheduler, CloseEndsAJobWaitingOnAChild) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    h.row("xa", "stuck", "interval", R"({"ms":3600000})", "child", "always", 1);
    tovra_scheduler_tick(h.core);
    ASSERT_TRUE(eventually([&] { return h.scripts.childPid.load() > 0; }));
    pid_t jobChild = h.scripts.childPid.exchange(-1);
    // And a client's explicit run, which the close waits for as a call in flight.
    std::string reply;
    std::thread client([&] { reply = h.verb("scheduler.run_job", R"({"app_id":"xa","handler":"child"})"); });
    ASSERT_TRUE(eventually([&] { return h.scripts.childPid.load() > 0; }));
    pid_t clientChild = h.scripts.childPid.load();
    auto started = std::chrono::steady_clock::now();
    h.close();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_NE(::kill(jobChild, 0), 0); // ended and reaped
    EXPECT_NE(::kill(clientChild, 0), 0);
    EXPECT_TRUE(replySucceeded(reply)) << reply; // the script saw its child end
}

TEST(Scheduler, CloseWaitsForARunningJob) {
    Handle h;
    h.install("xa", bare("xa"));
    ASSERT_TRUE(h.rt().launchApp("xa"));
    h.scripts.slowMs = 300;
    h.row("xa", "slow", "interval", R"({"ms":3600000})", "slow", "always", 1);
    tovra_scheduler_tick(h.core);
    ASSERT_TRUE(eventually([&] { return h.scripts.startedCount() == 1; }));
    h.close(); // a thread still using the handle would fail under the sanitizers
    EXPECT_EQ(h.scripts.startedCount(), 1);
}

} // namespace

namespace {

// A job's handler runs in the script layer: its console output becomes the run's output, a
// throw marks the run "err" with the engine's message.
TEST(SchedulerScripts, JobHandlersRunInTheScriptLayer) {
    std::string dir = tempDir("tovra-scheduler-js");
    const char *module = "export function beat(args, ctx) { console.log('tick'); return 'done'; }\n"
                         "export function broken() { throw new Error('bad'); }\n";
    std::string package = scripts::testing::packageWithModule("ticker", module, R"({"beats":0})");
    OpenOptions o;
    o.makeRuntime = makeDefaultRuntime;
    Core *core = openCore(dir.c_str(), o);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->provider->putTovra("ticker", package, 1));
    auto verb = [&](std::string_view action, std::string_view params) {
        std::string r = R"({"id":"t","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}";
        return take(tovra_dispatch_inproc(core, r.data(), r.size()));
    };
    EXPECT_EQ(verb("scheduler.run_job", R"({"app_id":"ticker","job_id":"b","handler":"beat","launch":true})"),
              R"({"id":"t","ok":true,"data":{"result":"done"}})");
    EXPECT_NE(verb("scheduler.run_job", R"({"app_id":"ticker","job_id":"x","handler":"broken"})")
                  .find(R"("code":"SCRIPT_ERROR","message":"Error: bad)"),
              std::string::npos);
    std::string ok = verb("scheduler.runs", R"({"app_id":"ticker","job_id":"b"})");
    EXPECT_NE(ok.find(R"("status":"ok","reason":"")"), std::string::npos) << ok;
    EXPECT_NE(ok.find("tick\\n"), std::string::npos) << ok;
    std::string err = verb("scheduler.runs", R"({"app_id":"ticker","job_id":"x"})");
    EXPECT_NE(err.find(R"("status":"err","reason":"Error: bad)"), std::string::npos) << err;
    closeCore(core);
    std::filesystem::remove_all(dir);
}

} // namespace
