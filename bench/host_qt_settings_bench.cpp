// The host's settings views against their floors: the background-activity pane's refresh over
// 200 jobs (the request through the user client on a worker, decoding, the rows drawn) against
// "scheduler.list" through tovra_dispatch_inproc alone; and the relative times of 200 jobs with
// one formatter per language against a formatter per call. And the pane shown afresh with
// 4,000 jobs, from its first load to its first paint (the goal: within 100 ms).
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/SettingsView/background_activity.h"
#include "Tovra/SettingsView/settings_view_qt.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace tovra;
using namespace tovra::host;

namespace {

constexpr int kJobs = 200;
const char *kList = R"({"id":"settings-sched","action":"scheduler.list","params":{}})";

std::string inproc(void *core, const std::string &req) {
    char *r = tovra_dispatch_inproc(core, req.data(), req.size());
    std::string s = r ? r : "";
    tovra_free_string(r);
    return s;
}

struct Core {
    std::string dir;
    void *core = nullptr;
    Core() {
        char tmpl[] = "/tmp/tovra-setbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        core = tovra_open((dir + "/data").c_str());
        std::string jobs;
        for (int i = 0; i < kJobs; ++i) {
            char buf[96];
            std::snprintf(buf, sizeof buf, R"(%s{"id":"job%03d","run":"tick","every":"%dm"})", i ? "," : "", i, 5 + i);
            jobs += buf;
        }
        std::string app = R"({"id":"bench-jobs","version":"1.0.0","name":"Bench","jobs":[)" + jobs + "]}";
        std::string archive = packages::testing::packageArchive(app, R"({"type":"Page"})", nullptr,
                                                                "export function tick() {}");
        std::string r = inproc(core, R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                                         packages::testing::base64Of(archive) + "\"}}");
        if (r.find(R"("ok":true)") == std::string::npos)
            std::fprintf(stderr, "install failed: %s\n", r.c_str());
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

void BM_SchedListThroughCoreAlone(benchmark::State &state) {
    void *c = core().core;
    for (auto _ : state) {
        std::string r = inproc(c, kList);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SchedListThroughCoreAlone)->UseRealTime()->MinTime(1.0);

// A load of the pane as the timer starts it: worker, user client, decoding, rows.
void BM_ActivityPaneRefresh(benchmark::State &state) {
    auto client = std::make_shared<LocalTovraClient>(core().core);
    BackgroundActivitySection pane(qtSchedContext([client] { return client; }));
    pane.resize(560, 480);
    for (auto _ : state) {
        QEventLoop loop;
        pane.model().onChange = [&] {
            pane.render();
            loop.quit();
        };
        pane.model().load();
        loop.exec();
        if (pane.model().jobs().size() != size_t(kJobs)) {
            state.SkipWithError("wrong job count");
            break;
        }
    }
}
BENCHMARK(BM_ActivityPaneRefresh)->UseRealTime()->MinTime(1.0);

// The runtime's list of 4,000 jobs, answered at once, so the pane's own work is measured.
class ListClient final : public testing::StubClient {
public:
    explicit ListClient(std::string reply) : reply_(std::move(reply)) {}
    std::string dispatchInproc(const std::string &) override { return reply_; }

private:
    std::string reply_;
};

std::string manyJobsReply(int n) {
    std::string out = R"({"id":"settings-sched","ok":true,"data":{"jobs":[)";
    double now = nowUnixMs();
    for (int i = 0; i < n; ++i) {
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      R"(%s{"app_id":"app%02d","app_name":"Tool %02d","job_id":"job%04d","handler":"tick",)"
                      R"("trigger_kind":"interval","while_cond":"always","last_status":"ok",)"
                      R"("next_fire_at_ms":%.0f,"last_fire_at_ms":%.0f,"paused":false,"bg_active":%s})",
                      i ? "," : "", i % 40, i % 40, i, now + i * 1000.0, now - 60000.0, i % 2 ? "true" : "false");
        out += buf;
    }
    return out + "]}}";
}

// A new pane, as choosing the section makes one, until it has painted its first list.
void BM_ActivityPaneShows4000Jobs(benchmark::State &state) {
    auto client = std::make_shared<ListClient>(manyJobsReply(4000));
    for (auto _ : state) {
        BackgroundActivitySection pane(qtSchedContext([client] { return client; }));
        pane.resize(560, 480);
        QEventLoop loop;
        pane.model().onChange = [&] {
            pane.render();
            pane.repaint();
            loop.quit();
        };
        pane.show();
        loop.exec();
        if (pane.model().jobs().size() != 4000) {
            state.SkipWithError("wrong job count");
            break;
        }
    }
}
BENCHMARK(BM_ActivityPaneShows4000Jobs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

std::vector<double> times() {
    std::vector<double> out;
    double now = nowUnixMs();
    for (int i = 0; i < kJobs; ++i)
        out.push_back(now + (i - 100) * 97'000.0);
    return out;
}

void BM_SchedRelative200Cached(benchmark::State &state) {
    auto ts = times();
    double now = nowUnixMs();
    for (auto _ : state)
        for (double t : ts)
            benchmark::DoNotOptimize(schedRelative(t, now, "en"));
}
BENCHMARK(BM_SchedRelative200Cached);

void BM_SchedRelative200PerCall(benchmark::State &state) {
    auto ts = times();
    double now = nowUnixMs();
    for (auto _ : state)
        for (double t : ts)
            benchmark::DoNotOptimize(schedRelativeUncached(t, now, "en"));
}
BENCHMARK(BM_SchedRelative200PerCall);

} // namespace

namespace {

// Where the refresh's time goes: the decoding, and the user client with its dispatch thread.
void BM_DecodeJobs200(benchmark::State &state) {
    std::string r = inproc(core().core, kList);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJobsReply(r));
}
BENCHMARK(BM_DecodeJobs200);
void BM_SchedListThroughUserClient(benchmark::State &state) {
    LocalTovraClient client(core().core);
    for (auto _ : state)
        benchmark::DoNotOptimize(client.dispatchInproc(kList));
}
BENCHMARK(BM_SchedListThroughUserClient)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    markMainThread();
    QApplication app(argc, argv);
    setMainPoster([](std::function<void()> w) { QMetaObject::invokeMethod(qApp, std::move(w), Qt::QueuedConnection); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(core().dir);
    return 0;
}
