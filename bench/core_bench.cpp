// Round trips through the core handle against their floors:
//  - a bridge request through the loop against a bare hand-off of one message to another
//    thread and back with a mutex and condition variable;
//  - tovra_dispatch_inproc of a trivial verb against one parse and one write of the same texts.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/base/envelope.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace tovra;
using namespace tovra::api;

namespace {

class TrivialRuntime : public RuntimePort {
public:
    Result<std::string> handleBridgeRequest(Arena &, uint64_t, std::string_view, std::string_view) override {
        return std::string(R"({"id":"b","ok":true,"data":{}})");
    }
    uint64_t focusedWindow(std::string_view) override { return 1; }
    bool knowsAction(std::string_view) override { return false; }
};

struct BenchCore {
    std::string dir;
    Core *core;
    BenchCore() {
        char tmpl[] = "/tmp/tovra-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        OpenOptions o;
        o.makeRuntime = [](Core &) { return std::make_unique<TrivialRuntime>(); };
        core = openCore(dir.c_str(), o);
    }
    ~BenchCore() {
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
};

void BM_LoopRoundTrip(benchmark::State &state) {
    BenchCore b;
    const char *req = R"({"id":"b","action":"settings.get","params":{"key":"k"}})";
    for (auto _ : state) {
        char *reply = tovra_bridge_dispatch_session(b.core, 1, "app", req);
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_LoopRoundTrip)->UseRealTime();

// The floor: one message to a waiting thread and its answer back, mutex and condition only.
void BM_MutexCondHandOff(benchmark::State &state) {
    std::mutex m;
    std::condition_variable toWorker, toCaller;
    bool pending = false, answered = false, stop = false;
    std::thread worker([&] {
        std::unique_lock lock(m);
        for (;;) {
            toWorker.wait(lock, [&] { return pending || stop; });
            if (stop)
                return;
            pending = false;
            answered = true;
            toCaller.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        pending = true;
        toWorker.notify_one();
        toCaller.wait(lock, [&] { return answered; });
        answered = false;
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    toWorker.notify_one();
    worker.join();
}
BENCHMARK(BM_MutexCondHandOff)->UseRealTime();

constexpr std::string_view kTrivialRequest = R"({"id":"t","action":"log.tail","params":{"limit":1,"since":9223372036854775806}})";

void BM_DispatchInproc(benchmark::State &state) {
    BenchCore b;
    for (auto _ : state) {
        char *reply = tovra_dispatch_inproc(b.core, kTrivialRequest.data(), kTrivialRequest.size());
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_DispatchInproc);

// The floor: parse the request and write the same reply with the core's JSON value.
void BM_ParseAndWriteFloor(benchmark::State &state) {
    std::string replyText = R"({"id":"t","ok":true,"data":{"entries":[]}})";
    for (auto _ : state) {
        Arena arena;
        auto req = json::parse(arena, kTrivialRequest);
        auto rep = json::parse(arena, replyText);
        std::string out;
        json::write(*rep, out);
        benchmark::DoNotOptimize(req);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ParseAndWriteFloor);

} // namespace
