// A collection at scale with a sorted live list open, each figure against its floor in the
// same run (the ratio printed as "ratio", its aim as "aim"):
//  - data.create from another client at 100,000 records with a window whose list is sorted
//    on an indexed field (aim: within 2x of the same creates with no window) and on a field
//    that is not indexed (aim: within 4x);
//  - opening that window (attach, subscribe, its first list) and its logic snapshot at
//    100,000 records against the same at 1,000 (aim: within 3x).
// The window stands in for the renderer's data controller: its sink hands each invalidation to
// the window's own thread, which lists the sorted query again; "per notice" lists once per
// invalidation (as the controller did), "joined" once for all that arrived meanwhile (as it
// does now). Run with --benchmark_repetitions=5 for medians.
#include "core/tovra.h"

#include "core/api/core.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace tovra;

namespace {

std::string package(bool indexed) {
    std::string p = R"({"manifest":{"id":"big","name":"Big","version":"1.0.0","permissions":["data:read","data:write"],)"
                    R"("collections":{"items":{"schema":{"title":{"type":"string"},"n":{"type":"number"}})";
    if (indexed)
        p += R"(,"indexes":["n"])";
    p += R"(}}},"ui":{"type":"Page","children":[{"type":"DataList","props":{"collection":"items",)"
         R"("query":{"orderBy":[{"field":"n","direction":"desc"}]}},)"
         R"("item":{"type":"Text","props":{"content":{"op":"bind_item","field":"title"}}}}]}})";
    return p;
}

constexpr std::string_view kSortedQuery = R"({"orderBy":[{"field":"n","direction":"desc"}]})";

// A data directory with the tovra "big" and `records` records in "items", written in one
// transaction beside the record operations (the rows are what creates would leave).
struct Big {
    std::string dir;
    void *h = nullptr;
    int64_t next = 0;

    Big(int records, bool indexed) {
        char tmpl[] = "/tmp/tovra-scale-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        h = tovra_open(dir.c_str());
        auto *core = static_cast<api::Core *>(h);
        (void)core->provider->putTovra("big", package(indexed), 1);
        auto lock = core->provider->lock();
        sqlite3 *db = core->provider->db();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) "
                           "VALUES(?, 'big', 'items', ?, ?, ?)",
                           -1, &s, nullptr);
        std::mt19937 rng(55);
        for (int i = 0; i < records; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "BULK%022d", i);
            std::string data = R"({"title":"bulk )" + std::to_string(i) + R"(","n":)" +
                               std::to_string(int(rng() % 2000000) - 1000000) + "}";
            sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 3, 1000 + i);
            sqlite3_bind_int64(s, 4, 1000 + i);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Big() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    void create() {
        std::string req = R"({"id":"c","action":"data.create","params":{"collection":"items","data":{"title":"new )" +
                          std::to_string(next) + R"(","n":)" + std::to_string(2000000 + next) + "}}}";
        ++next;
        char *r = tovra_bridge_dispatch_session(h, 0, "big", req.c_str());
        if (r == nullptr || std::strstr(r, R"("ok":true)") == nullptr)
            std::abort();
        tovra_free_string(r);
    }
};

std::string listRequest() {
    return R"({"id":"l","action":"data.list","params":{"collection":"items","query":)" + std::string(kSortedQuery) + "}}";
}

// A window with the sorted list subscribed; its thread lists again on invalidations.
class Window {
public:
    Window(void *h, bool joined) : h_(h), joined_(joined) {
        id_ = tovra_window_attach(h, "big", &Window::sink, this, "main");
        fetch();
        std::string sub = R"({"id":"s","action":"data.subscribe","params":{"collection":"items","query":)" +
                          std::string(kSortedQuery) + "}}";
        char *r = tovra_bridge_dispatch_session(h, id_, "big", sub.c_str());
        if (r == nullptr || std::strstr(r, "subscription_id") == nullptr)
            std::abort();
        tovra_free_string(r);
        thread_ = std::thread([this] { run(); });
    }
    ~Window() {
        {
            std::lock_guard g(mu_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
        tovra_window_detach(h_, id_);
    }
    uint64_t id() const { return id_; }
    int64_t fetches() const { return fetches_; }
    // Invalidations not yet answered by a fetch: how far the window is behind the writes.
    int behind() {
        std::lock_guard g(mu_);
        return pending_;
    }

    void fetch() {
        std::string req = listRequest();
        char *r = tovra_bridge_dispatch_session(h_, id_, "big", req.c_str());
        if (r == nullptr || std::strstr(r, R"("ok":true)") == nullptr)
            std::abort();
        tovra_free_string(r);
        ++fetches_;
    }

private:
    static void sink(void *ctx, const char *text) {
        auto *w = static_cast<Window *>(ctx);
        if (std::strstr(text, "\"invalidate\"") == nullptr)
            return;
        {
            std::lock_guard g(w->mu_);
            ++w->pending_;
        }
        w->cv_.notify_one();
    }
    void run() {
        std::unique_lock g(mu_);
        while (true) {
            cv_.wait(g, [this] { return stop_ || pending_ > 0; });
            if (stop_)
                return;
            if (joined_)
                pending_ = 0;
            else
                --pending_;
            g.unlock();
            fetch();
            g.lock();
        }
    }

    void *h_;
    bool joined_;
    uint64_t id_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    int pending_ = 0;
    bool stop_ = false;
    std::atomic<int64_t> fetches_{0};
};

constexpr int kFull = 100000;
constexpr int kCreates = 1000;

double createsPerSecond(Big &big) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCreates; ++i)
        big.create();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return kCreates / s;
}

// range(0): the list's field is indexed; range(1): the window joins notices.
void BM_CreatesWithSortedListOpen(benchmark::State &state) {
    bool indexed = state.range(0) != 0, joined = state.range(1) != 0;
    Big big(kFull, indexed);
    double floor = 0, open = 0;
    int64_t fetches = 0, behind = 0;
    for (auto _ : state) {
        floor = createsPerSecond(big);
        {
            Window w(big.h, joined);
            open = createsPerSecond(big);
            fetches = w.fetches();
            behind = w.behind();
        }
        state.SetIterationTime(kCreates / open);
    }
    state.counters["floor_per_s"] = floor;
    state.counters["open_per_s"] = open;
    state.counters["ratio"] = floor / open;
    state.counters["aim"] = indexed ? 2 : 4;
    state.counters["fetches"] = double(fetches);
    state.counters["behind"] = double(behind);
}
BENCHMARK(BM_CreatesWithSortedListOpen)
    ->ArgNames({"indexed", "joined"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Opening the window: attach, its first list and its subscription; then its logic snapshot.
// `shown`: whether the snapshot draws the newest record, which the window lists first.
std::pair<double, double> openAndSnapshot(Big &big, bool &shown) {
    auto t0 = std::chrono::steady_clock::now();
    double open, snap;
    {
        Window w(big.h, true);
        auto t1 = std::chrono::steady_clock::now();
        open = std::chrono::duration<double>(t1 - t0).count();
        std::string req = R"({"id":"r","action":"view.logic_snapshot","params":{"app_id":"big","window_id":)" +
                          std::to_string(w.id()) + "}}";
        char *r = tovra_dispatch_inproc(big.h, req.data(), req.size());
        snap = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        if (r == nullptr || std::strstr(r, R"("ok":true)") == nullptr)
            std::abort();
        shown = std::strstr(r, "new ") != nullptr;
        tovra_free_string(r);
    }
    return {open, snap};
}

void BM_OpenAndSnapshotAtScale(benchmark::State &state) {
    Big small(1000, true), full(kFull, true);
    small.create();
    full.create();
    double openSmall = 0, openFull = 0, snapSmall = 0, snapFull = 0;
    bool shownSmall = false, shownFull = false;
    for (auto _ : state) {
        auto [os, ss] = openAndSnapshot(small, shownSmall);
        auto [of, sf] = openAndSnapshot(full, shownFull);
        openSmall += os, snapSmall += ss, openFull += of, snapFull += sf;
        state.SetIterationTime(of + sf);
    }
    double n = double(state.iterations());
    openSmall /= n, snapSmall /= n, openFull /= n, snapFull /= n;
    state.counters["open_1k_ms"] = openSmall * 1e3;
    state.counters["open_100k_ms"] = openFull * 1e3;
    state.counters["open_ratio"] = openFull / openSmall;
    state.counters["snapshot_1k_ms"] = snapSmall * 1e3;
    state.counters["snapshot_100k_ms"] = snapFull * 1e3;
    state.counters["snapshot_ratio"] = snapFull / snapSmall;
    state.counters["aim"] = 3;
    state.counters["snapshot_shows_newest"] = shownSmall && shownFull ? 1 : 0;
}
BENCHMARK(BM_OpenAndSnapshotAtScale)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
