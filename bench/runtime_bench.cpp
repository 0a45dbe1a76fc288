// The runtime's own costs against their floors:
//  - setState through Runtime::handleBridgeRequest with one attached window, against a direct
//    JSON-pointer write on the core's JSON value (parse the path, copy the value in);
//  - one shared-state write fanned out to 1 and to 16 windows with live sinks;
//  - setState through tovra_bridge_dispatch_session (the loop worker, one attached window)
//    against the loop round trip of a runtime port that answers at once; the runtime's
//    share is the difference, to compare with the pointer write floor;
//  - a router push at depth 1 and 400 with the window's snapshot after it.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/runtime/json_pointer.h"
#include "core/runtime/runtime.h"

#include <filesystem>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace tovra;
using namespace tovra::runtime;

namespace {

constexpr std::string_view kPackage =
    R"({"manifest":{"id":"demo","state":{"count":0}},"ui":{"type":"Page","children":[]}})";

std::atomic<uint64_t> gEvents{0};
void countingSink(void *, const char *) { gEvents.fetch_add(1, std::memory_order_relaxed); }

std::unique_ptr<Runtime> makeRuntime() {
    RuntimeOptions o;
    o.hooks.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
        return std::optional<std::string>(std::string(kPackage));
    };
    return std::make_unique<Runtime>(std::move(o));
}

void BM_PointerWriteFloor(benchmark::State &state) {
    constexpr std::string_view kDoc = R"({"state":{"count":0},"settings":{},"t":{}})";
    auto docArena = std::make_unique<Arena>();
    json::Value doc = json::parse(*docArena, kDoc).value();
    for (auto _ : state) {
        Arena request;
        auto value = json::parse(request, "3").value();
        auto tokens = pointer::parse("/state/count");
        pointer::set(*docArena, doc, *tokens, json::clone(*docArena, value));
        benchmark::DoNotOptimize(doc);
        if (docArena->bytesReserved() > (size_t(4) << 20)) { // bounded memory, like a state tree
            state.PauseTiming();
            docArena = std::make_unique<Arena>();
            doc = json::parse(*docArena, kDoc).value();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PointerWriteFloor);

void BM_SetStateThroughBridge(benchmark::State &state) {
    auto rt = makeRuntime();
    uint64_t w = rt->attachWindow("demo", "main", countingSink, nullptr).value();
    constexpr std::string_view req = R"({"id":"b","action":"setState","params":{"statePath":"/state/count","value":3}})";
    for (auto _ : state) {
        Arena a;
        auto reply = rt->handleBridgeRequest(a, w, "demo", req);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_SetStateThroughBridge);

// A router push in the core at depth 1 and 400, with the window's snapshot that the host
// reads after it: the stack is read and written whole, so both grow with the depth, by the
// length of the stack's text (the pop back to the depth untimed).
void BM_RouterPushThroughBridge(benchmark::State &state) {
    auto rt = makeRuntime();
    uint64_t w = rt->attachWindow("demo", "main", countingSink, nullptr).value();
    constexpr std::string_view push = R"({"id":"p","action":"router.push","params":{"path":"/detail","params":{"n":1}}})";
    constexpr std::string_view pop = R"({"id":"q","action":"router.pop","params":{}})";
    for (int64_t i = 0; i < state.range(0); ++i) {
        Arena a;
        benchmark::DoNotOptimize(rt->handleBridgeRequest(a, w, "demo", push));
    }
    for (auto _ : state) {
        Arena a;
        benchmark::DoNotOptimize(rt->handleBridgeRequest(a, w, "demo", push));
        benchmark::DoNotOptimize(rt->snapshotWindow(w, false));
        state.PauseTiming();
        Arena b;
        benchmark::DoNotOptimize(rt->handleBridgeRequest(b, w, "demo", pop));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RouterPushThroughBridge)->Arg(1)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_FanOut(benchmark::State &state) {
    auto rt = makeRuntime();
    uint64_t first = 0;
    for (int i = 0; i < state.range(0); ++i) {
        uint64_t w = rt->attachWindow("demo", "w" + std::to_string(i), countingSink, nullptr).value();
        first = first ? first : w;
    }
    auto value = json::Value::integer(3);
    uint64_t before = gEvents.load();
    for (auto _ : state)
        rt->mutateState(first, "/state/count", value, true);
    state.counters["events/write"] =
        benchmark::Counter(double(gEvents.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_FanOut)->Arg(1)->Arg(16);

class AnsweringPort : public api::RuntimePort {
public:
    Result<std::string> handleBridgeRequest(Arena &, uint64_t, std::string_view, std::string_view) override {
        return std::string(R"({"id":"b","ok":true,"data":{}})");
    }
    uint64_t focusedWindow(std::string_view) override { return 1; }
    bool knowsAction(std::string_view) override { return true; }
};

struct SessionCore {
    std::string dir;
    api::Core *core = nullptr;
    explicit SessionCore(bool realRuntime) {
        char tmpl[] = "/tmp/tovra-rt-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        api::OpenOptions o;
        if (realRuntime)
            o.makeRuntime = [](api::Core &c) {
                api::RuntimeWiring w;
                w.loadPackage = [](std::string_view) -> Result<std::optional<std::string>> {
                    return std::optional<std::string>(std::string(kPackage));
                };
                return api::makeRuntimePort(c, std::move(w));
            };
        else
            o.makeRuntime = [](api::Core &) { return std::make_unique<AnsweringPort>(); };
        core = api::openCore(dir.c_str(), o);
    }
    ~SessionCore() {
        api::closeCore(core);
        std::filesystem::remove_all(dir);
    }
};

constexpr const char *kSetState = R"({"id":"b","action":"setState","params":{"statePath":"/state/count","value":3}})";

void BM_SessionLoopFloor(benchmark::State &state) {
    SessionCore s(false);
    for (auto _ : state) {
        char *reply = tovra_bridge_dispatch_session(s.core, 1, "demo", kSetState);
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_SessionLoopFloor)->UseRealTime();

void BM_SessionSetState(benchmark::State &state) {
    SessionCore s(true);
    uint64_t w = tovra_window_attach(s.core, "demo", countingSink, nullptr, nullptr);
    for (auto _ : state) {
        char *reply = tovra_bridge_dispatch_session(s.core, w, "demo", kSetState);
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_SessionSetState)->UseRealTime();

} // namespace
