// The data actions against the provider alone:
//  - data.create through tovra_bridge_dispatch_session (loop, permission check, endWrite and
//    the fan-out of one invalidate to each of 16 subscribed windows) against
//    Provider::create of the same record;
//  - data.list of 100 records through tovra_bridge_dispatch_session (with query validation)
//    against Provider::list of the same query.
// Each runs on a database of its own in a temporary directory (WAL, as the core opens it).
#include "core/tovra.h"

#include "core/api/core.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tovra;

namespace {

constexpr std::string_view kPackage =
    R"({"manifest":{"id":"bench","name":"Bench","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"}}}}},"ui":{"type":"Page"}})";
constexpr std::string_view kCreate =
    R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"hello","n":1}}})";
constexpr std::string_view kData = R"({"title":"hello","n":1})";
constexpr std::string_view kList =
    R"({"id":"l","action":"data.list","params":{"collection":"notes","query":{"limit":100}}})";
constexpr std::string_view kListQuery = R"({"limit":100})";

std::atomic<uint64_t> gEvents{0};
void countingSink(void *, const char *) { gEvents.fetch_add(1, std::memory_order_relaxed); }

struct Opened {
    std::string dir;
    void *h = nullptr;
    api::Core *core = nullptr;
    Opened() {
        char tmpl[] = "/tmp/tovra-data-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        h = tovra_open(dir.c_str());
        core = static_cast<api::Core *>(h);
        (void)core->provider->putTovra("bench", kPackage, 1);
    }
    ~Opened() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
};

void BM_ProviderCreate(benchmark::State &state) {
    Opened o;
    for (auto _ : state) {
        auto r = o.core->provider->create("bench", "notes", kData);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ProviderCreate);

void BM_BridgeCreate16Subscribers(benchmark::State &state) {
    Opened o;
    for (int i = 0; i < 16; ++i) {
        std::string role = "w" + std::to_string(i);
        uint64_t w = tovra_window_attach(o.h, "bench", countingSink, nullptr, role.c_str());
        char *r = tovra_bridge_dispatch_session(
            o.h, w, "bench", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes","query":{"limit":1}}})");
        tovra_free_string(r);
    }
    gEvents = 0;
    for (auto _ : state) {
        char *r = tovra_bridge_dispatch_session(o.h, 0, "bench", kCreate.data());
        benchmark::DoNotOptimize(r);
        tovra_free_string(r);
    }
    if (gEvents.load() != 16 * uint64_t(state.iterations()))
        state.SkipWithError("not one invalidate per subscriber and write");
}
BENCHMARK(BM_BridgeCreate16Subscribers);

void fill100(Opened &o) {
    for (int i = 0; i < 100; ++i)
        (void)o.core->provider->create("bench", "notes", kData);
}

void BM_ProviderList100(benchmark::State &state) {
    Opened o;
    fill100(o);
    for (auto _ : state) {
        auto r = o.core->provider->list("bench", "notes", kListQuery);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ProviderList100);

void BM_BridgeList100(benchmark::State &state) {
    Opened o;
    fill100(o);
    for (auto _ : state) {
        char *r = tovra_bridge_dispatch_session(o.h, 0, "bench", kList.data());
        benchmark::DoNotOptimize(r);
        tovra_free_string(r);
    }
}
BENCHMARK(BM_BridgeList100);

} // namespace

namespace {

// The floor of the two bridge rows: the loop round trip of an action that does nothing.
void BM_BridgeToastFloor(benchmark::State &state) {
    Opened o;
    for (auto _ : state) {
        char *r = tovra_bridge_dispatch_session(o.h, 0, "bench", R"({"id":"t","action":"app.toast"})");
        benchmark::DoNotOptimize(r);
        tovra_free_string(r);
    }
}
BENCHMARK(BM_BridgeToastFloor);

} // namespace
