// A whole WebAssembly plugin call (two allocs, dispatch, three frees and the copies), and
// the longest the calling thread can be held: a call that loops for ever, until the
// wall-clock bound ends it.
#include "core/plugins/wasm_plugin.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

using namespace tovra;
using namespace tovra::plugins;

namespace {

std::string fixture(const char *name) {
    std::ifstream in(std::string(TOVRA_WASM_FIXTURES) + "/" + name + ".wasm", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_TrivialPluginCall(benchmark::State &state) {
    auto instance = wasm::init(fixture("bench"), {});
    if (!instance)
        std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(wasm::dispatch(instance->get(), "act", R"({"a":1})", PluginHost{}));
}
BENCHMARK(BM_TrivialPluginCall);

void BM_RunawayCallUntilOutOfFuel(benchmark::State &state) {
    auto instance = wasm::init(fixture("plugin"), {"wasi_snapshot_preview1.fd_write",
                                                   "wasi_snapshot_preview1.clock_time_get",
                                                   "wasi_snapshot_preview1.random_get",
                                                   "wasi_snapshot_preview1.proc_exit"});
    if (!instance)
        std::abort();
    for (auto _ : state) {
        auto r = wasm::dispatch(instance->get(), "loop", "null", PluginHost{});
        if (r || r.error() != Error::OutOfFuel)
            std::abort();
    }
}
BENCHMARK(BM_RunawayCallUntilOutOfFuel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
