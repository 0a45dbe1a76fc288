#include "Tovra/SettingsView/background_activity.h"

#include "Tovra/SettingsView/settings_test_support.h"
#include "Tovra/Shell/l10n.h"
#include "core/base/arena.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

namespace tovra::host {
namespace {

using testing::RecordingClient;
using testing::TestLoop;
using testing::TestWorkers;

constexpr const char *kTwoJobs =
    R"({"id":"settings-sched","ok":true,"data":{"jobs":[)"
    R"({"app_id":"wx","job_id":"refresh","trigger_kind":"interval","trigger_spec":{"every_ms":60000},)"
    R"("handler":"tick","while_cond":"always","next_fire_at_ms":1700000060000,"last_fire_at_ms":0,)"
    R"("last_status":"ok","app_name":{"en":"Weather","ja":"天気"},"paused":false,"bg_active":true},)"
    R"({"app_id":"a","app_name":null,"next_fire_at_ms":"soon","paused":1}]}})";

struct Pane {
    TestLoop loop;
    std::optional<std::string> nextReply = std::string(kTwoJobs);
    std::mutex m;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>([this](const RecordingClient::Call &) {
        std::lock_guard lock(m);
        return nextReply;
    });
    bool haveClient = true;
    int timers = 0;
    double timerSeconds = 0;
    std::function<void()> tick;
    TestWorkers workers; // joined first: its tasks post to the loop

    Pane() { L10n::configure({}); }
    SchedContext context() {
        SchedContext c;
        c.userClient = [this]() -> std::shared_ptr<TovraClient> {
            return haveClient ? client : nullptr;
        };
        c.background = [this](std::function<void()> t) { workers.run(std::move(t)); };
        c.main = [this](std::function<void()> t) { loop.post(std::move(t)); };
        c.startTimer = [this](double s, std::function<void()> t) {
            ++timers;
            timerSeconds = s;
            tick = std::move(t);
            return std::make_shared<int>(0);
        };
        return c;
    }
    void answer(std::string r) {
        std::lock_guard lock(m);
        nextReply = std::move(r);
    }
};

TEST(BackgroundActivity, FirstRequestIsTheListByteForByteAndJobsDecodeWithTheirDefaults) {
    Pane p;
    auto model = BackgroundActivityModel::make(p.context());
    int changes = 0;
    model->onChange = [&] { ++changes; };
    model->appear();
    ASSERT_TRUE(p.loop.runUntil([&] { return changes == 1; }));
    EXPECT_EQ(p.client->requests(),
              std::vector<std::string>{R"({"id":"settings-sched","action":"scheduler.list","params":{}})"});
    EXPECT_EQ(p.client->calls()[0].channel, "inproc");
    ASSERT_FALSE(model->loadError());
    ASSERT_EQ(model->jobs().size(), 2u);

    const SchedJob &wx = model->jobs()[0];
    EXPECT_EQ(wx.id, "wx::refresh");
    EXPECT_EQ(wx.name, "Weather");
    EXPECT_EQ(wx.handler, "tick");
    EXPECT_EQ(wx.triggerKind, "interval");
    EXPECT_EQ(wx.lastStatus, "ok");
    EXPECT_EQ(wx.nextFireMs, 1700000060000.0);
    EXPECT_TRUE(wx.bgActive);

    // No "job_id", "app_name" null, no "while_cond", mistyped members: the defaults.
    const SchedJob &a = model->jobs()[1];
    EXPECT_EQ(a.id, "a::");
    EXPECT_EQ(a.jobId, "");
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.whileCond, "always");
    EXPECT_TRUE(a.mayRunHeadless());
    EXPECT_EQ(a.lastStatus, "never");
    EXPECT_EQ(a.nextFireMs, 0);
    EXPECT_FALSE(a.paused);
}

TEST(BackgroundActivity, WithoutAUserClientNothingIsSent) {
    Pane p;
    p.haveClient = false;
    auto model = BackgroundActivityModel::make(p.context());
    model->appear();
    EXPECT_EQ(model->loadError(), "Background service isn't ready.");
    EXPECT_TRUE(p.client->calls().empty());
    // The timer runs all the same and tries again.
    EXPECT_EQ(p.timers, 1);
}

TEST(BackgroundActivity, BadRepliesKeepTheLastGoodListBehindTheError) {
    Pane p;
    auto model = BackgroundActivityModel::make(p.context());
    int changes = 0;
    model->onChange = [&] { ++changes; };
    model->appear();
    ASSERT_TRUE(p.loop.runUntil([&] { return changes == 1; }));
    ASSERT_EQ(model->jobs().size(), 2u);

    const std::string bad[] = {
        "",
        "not json",
        R"({"ok":false,"error":{"code":"INTERNAL","message":"db"}})",
        R"({"ok":"true","data":{"jobs":[]}})",
        R"({"ok":true,"data":{"jobs":[{"app_id":"x"},5]}})",
        R"({"ok":true,"data":{"jobs":{}}})",
        R"({"ok":true,"data":[]})",
    };
    for (const std::string &r : bad) {
        p.answer(r);
        int before = changes;
        p.tick();
        ASSERT_TRUE(p.loop.runUntil([&] { return changes == before + 1; })) << r;
        EXPECT_EQ(model->loadError(), "Couldn't read background activity.") << r;
        EXPECT_EQ(model->jobs().size(), 2u) << r;
    }
    p.answer(R"({"ok":true,"data":{"jobs":[]}})");
    int before = changes;
    p.tick();
    ASSERT_TRUE(p.loop.runUntil([&] { return changes == before + 1; }));
    EXPECT_FALSE(model->loadError());
    EXPECT_TRUE(model->jobs().empty());
}

TEST(BackgroundActivity, OneFifteenSecondTimerPerPaneAndNoneAfterThePaneIsGone) {
    Pane p;
    auto model = BackgroundActivityModel::make(p.context());
    model->appear();
    model->appear(); // back from a job's page: another load, the same timer
    EXPECT_EQ(p.timers, 1);
    EXPECT_EQ(p.timerSeconds, 15);
    ASSERT_TRUE(p.client->waitCalls(2));
    p.loop.runPending();
    model.reset();
    p.tick(); // a tick after the pane was dropped sends nothing
    p.loop.runPending();
    EXPECT_EQ(p.client->calls().size(), 2u);
}

TEST(JobDetail, RunNowWaitsForTheRunThenFetchesItsHistory) {
    Pane p;
    p.answer(R"({"ok":true,"data":{"runs":[)"
             R"({"started_at_ms":1000,"finished_at_ms":2500,"status":"ok","reason":"","output":" hi\n"},)"
             R"({"started_at_ms":10,"status":7}]}})");
    SchedJob job;
    job.appId = "a";
    job.jobId = "j";
    job.handler = "h";
    auto page = JobDetailModel::make(p.context(), job);
    int changes = 0;
    page->onChange = [&] { ++changes; };
    EXPECT_FALSE(page->runs());
    page->runNow();
    ASSERT_TRUE(p.loop.runUntil([&] { return changes == 1; }));
    EXPECT_EQ(p.client->requests(),
              (std::vector<std::string>{
                  R"({"id":"sched-run","action":"scheduler.run_job","params":{"app_id":"a","job_id":"j","handler":"h","launch":true}})",
                  R"({"id":"sched-runs","action":"scheduler.runs","params":{"app_id":"a","job_id":"j"}})"}));
    ASSERT_TRUE(page->runs());
    ASSERT_EQ(page->runs()->size(), 2u);
    const SchedRun &first = (*page->runs())[0];
    EXPECT_EQ(first.status, "ok");
    EXPECT_EQ(first.output, " hi\n");
    EXPECT_EQ(schedDuration(first), "1.5s");
    const SchedRun &second = (*page->runs())[1];
    EXPECT_EQ(second.status, "err"); // a status that is no string
    EXPECT_EQ(schedDuration(second), std::nullopt);

    // Every fetch makes new row identities.
    std::string oldId = first.id;
    page->fetchRuns();
    ASSERT_TRUE(p.loop.runUntil([&] { return changes == 2; }));
    EXPECT_NE((*page->runs())[0].id, oldId);
    EXPECT_EQ((*page->runs())[0].id.size(), 36u);
}

TEST(JobDetail, AnUnreadableHistoryIsEmptyAndWithoutAClientNothingIsSent) {
    Pane p;
    p.answer(R"({"ok":true,"data":{"runs":[1]}})");
    auto page = JobDetailModel::make(p.context(), SchedJob{});
    page->appear();
    ASSERT_TRUE(p.loop.runUntil([&] { return page->runs().has_value(); }));
    EXPECT_TRUE(page->runs()->empty());

    Pane none;
    none.haveClient = false;
    auto lone = JobDetailModel::make(none.context(), SchedJob{});
    lone->runNow();
    lone->setPaused(true);
    lone->setBackground(true);
    EXPECT_TRUE(none.client->calls().empty());
    ASSERT_TRUE(lone->runs());
    EXPECT_TRUE(lone->runs()->empty());
    EXPECT_TRUE(lone->paused()); // the switch keeps its new position
}

TEST(JobDetail, SwitchRequestsGoOneAfterAnotherAndSurviveThePage) {
    Pane p;
    p.answer(R"({"ok":true,"data":{}})");
    SchedJob job;
    job.appId = "a\"b";
    job.jobId = "j";
    job.bgActive = false;
    auto page = JobDetailModel::make(p.context(), job);
    EXPECT_TRUE(page->showsForegroundFooter());
    p.client->hold();
    page->setPaused(true);
    page->setBackground(true);
    EXPECT_TRUE(page->paused());
    EXPECT_FALSE(page->showsForegroundFooter()); // at once, before any answer
    page->setPaused(false);
    ASSERT_TRUE(p.client->waitCalls(1));
    EXPECT_EQ(p.client->calls().size(), 1u); // the others wait for its answer
    page.reset();                           // leaving the page
    p.client->release();
    ASSERT_TRUE(p.loop.runUntil([&] { return p.client->calls().size() == 3; }));
    EXPECT_EQ(p.client->requests(),
              (std::vector<std::string>{
                  R"({"id":"sched-pause","action":"scheduler.set_paused","params":{"app_id":"a\"b","job_id":"j","paused":true}})",
                  R"({"id":"sched-bg","action":"scheduler.set_background","params":{"app_id":"a\"b","active":true}})",
                  R"({"id":"sched-pause","action":"scheduler.set_paused","params":{"app_id":"a\"b","job_id":"j","paused":false}})"}));
    EXPECT_EQ(p.client->onMainThread(), 0);
}

TEST(SchedFormat, DurationsKeepAFullStopWhateverTheLocale) {
    struct Case {
        double start, finish;
        std::optional<std::string> text;
    } cases[] = {
        {0, 999, "999ms"}, {0, 1000, "1.0s"},       {0, 125000, "125.0s"}, {500, 500.9, "0ms"},
        {10, 0, std::nullopt}, {2000, 1000, std::nullopt}, {1000, 1049, "49ms"},  {0, 1050, "1.1s"},
    };
    // A locale with a decimal comma does not change the text.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case &c : cases) {
        SchedRun r;
        r.startedAtMs = c.start;
        r.finishedAtMs = c.finish;
        EXPECT_EQ(schedDuration(r), c.text) << c.start << " " << c.finish;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SchedFormat, RelativeTimesUseTheLargestFittingUnitInTheLanguage) {
    const double now = 1700000000000.0;
    struct Case {
        double offsetSeconds;
        const char *lang;
        std::string text;
    } cases[] = {
        {300, "en", "in 5 min."},        {-3 * 3600, "en", "3 hr. ago"}, {-90, "en", "1 min. ago"},
        {2 * 86400, "en", "in 2 days"},  {0, "en", "in 0 sec."},        {-400 * 86400.0, "en", "1 yr. ago"},
        {300, "ja", "5 分後"},           {-3 * 3600, "zh", "3小时前"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(schedRelative(now + c.offsetSeconds * 1000, now, c.lang), c.text) << c.offsetSeconds << c.lang;
        EXPECT_EQ(schedRelativeUncached(now + c.offsetSeconds * 1000, now, c.lang), c.text);
    }
}

TEST(SchedFormat, APastTimeNeverReadsAsTheFuture) {
    // A last run within the second, or stamped a little ahead of this clock, is just past.
    const double now = 1700000000000.0;
    struct Case {
        double offsetMs;
        const char *lang;
        std::string text;
    } cases[] = {
        {0, "en", "0 sec. ago"},    {-400, "en", "0 sec. ago"},    {350, "en", "0 sec. ago"},
        {90000, "en", "0 sec. ago"}, {-90000, "en", "1 min. ago"}, {-3 * 3600000.0, "en", "3 hr. ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offsetMs);
        EXPECT_EQ(schedRelative(now + c.offsetMs, now, c.lang, Tense::Past), c.text);
        EXPECT_EQ(schedRelativeUncached(now + c.offsetMs, now, c.lang, Tense::Past), c.text);
    }
    // A next run keeps both sides; the row's change check tells the two zero steps apart.
    EXPECT_EQ(schedRelative(now - 400, now, "en"), "in 0 sec.");
    EXPECT_FALSE(schedRelativeStep(now, now, Tense::Past) == schedRelativeStep(now, now));
    EXPECT_EQ(schedRelativeStep(now + 350, now, Tense::Past), schedRelativeStep(now - 10, now, Tense::Past));
}

} // namespace
} // namespace tovra::host
