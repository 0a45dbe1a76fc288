// The script layer against its floors:
//  - a trivial scripts.invoke through tovra_dispatch_inproc (fresh context, prelude, module,
//    call body) against a context created in the thread's group that evaluates "1";
//  - rewriteExportDefault of a 1 MB module against splitting the same text at line feeds
//    with memchr.
// The invoke benchmarks report p50 and p99 of single calls as counters (microseconds).
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/base/json.h"
#include "core/scripts/js_runtime.h"
#include "core/scripts/module_rewrite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace tovra;
using namespace tovra::api;

namespace {

std::string demoPackage() {
    std::string p = R"({"manifest":{"id":"demo","version":"1.0.0","name":"D","scripts":{"js":)";
    json::appendQuoted(p, "export function ping(args, ctx) { return 'pong'; }\n");
    return p + R"(}},"ui":{"type":"Page"}})";
}

struct BenchCore {
    std::string dir;
    Core *core;
    BenchCore() {
        char tmpl[] = "/tmp/tovra-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        OpenOptions o;
        o.makeRuntime = [](Core &c) {
            RuntimeWiring w;
            w.loadPackage = [](std::string_view) -> Result<std::optional<std::string>> {
                return std::optional<std::string>(demoPackage());
            };
            return makeRuntimePort(c, std::move(w));
        };
        core = openCore(dir.c_str(), o);
        (void)runtimeOf(*core)->launchApp("demo");
    }
    ~BenchCore() {
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
};

// Runs body once per iteration, timing each call for the percentiles.
template <class Body> void timed(benchmark::State &state, Body body) {
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}

void BM_ScriptsInvokeTrivial(benchmark::State &state) {
    BenchCore b;
    std::string req = R"({"id":"i","action":"scripts.invoke","params":{"app_id":"demo","fn":"ping"}})";
    timed(state, [&] {
        char *reply = tovra_dispatch_inproc(b.core, req.data(), req.size());
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    });
}
BENCHMARK(BM_ScriptsInvokeTrivial)->UseRealTime();

// The floor: a context in the thread's group evaluating "1".
void BM_ContextEvalOneFloor(benchmark::State &state) {
    timed(state, [&] {
        auto rt = scripts::JsRuntime::create();
        auto s = (*rt)->evalPrelude("1");
        benchmark::DoNotOptimize(s);
    });
}
BENCHMARK(BM_ContextEvalOneFloor)->UseRealTime();

// A module of the usual shape: a few imports at the top, then functions of a few lines,
// every other one exported, and an export list at the end.
std::string megabyteModule() {
    const std::string_view block =
        "export function ping(args, ctx) {\n"
        "  const count = (ctx.state.count || 0) + 1;\n"
        "  if (args.count > 10) { ctx.setState({ count: args.count - 1 }); }\n"
        "  for (const item of args.items || []) {\n"
        "    total += item.price * item.quantity; // a plain line of ordinary length\n"
        "  }\n"
        "  return { count, total };\n"
        "}\n"
        "\n"
        "function helper(a, b) {\n"
        "  return a.concat(b).filter((x) => x !== null);\n"
        "}\n"
        "\n";
    std::string m = "import { x } from './lib.js';\nimport y from './y.js';\nimport './side.js';\n\n";
    while (m.size() < (size_t(1) << 20))
        m += block;
    m += "export { helper as h, ping as p2 };\n";
    return m;
}

void BM_RewriteModule1MB(benchmark::State &state) {
    std::string m = megabyteModule();
    for (auto _ : state) {
        std::string out = scripts::rewriteExportDefault(m);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_RewriteModule1MB);

// The floor: finding every line of the same text.
void BM_MemchrLineSplit1MB(benchmark::State &state) {
    std::string m = megabyteModule();
    for (auto _ : state) {
        size_t lines = 0;
        const char *p = m.data(), *end = m.data() + m.size();
        while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) {
            ++lines;
            p = nl + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_MemchrLineSplit1MB);

} // namespace
