// The renderer core's costs against what the core itself spends:
// - PropResolver::resolveProps of a 10-prop node with a merged state of 1 KB and 100 KB, and
//   tovra_resolve_props of the same texts (aim: at most 1.5x);
// - parseTovraStyle on a cache hit, and one unordered_map lookup with a copy of the record
//   (aim: at most 2x).
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/core/style.h"
#include "core/tovra.h"
#include "bench_temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tovra::native;

namespace {

void *core() {
    static void *handle = [] {
        void *h = tovra_open(tovra::bench::processTempDir("tovra-native-bench").c_str());
        EvaluatorHandleAccess::install(h);
        return h;
    }();
    return handle;
}

const char *kProps = R"({"label":{"op":"state","path":"/state/title"},"color":"primary","variant":"solid",
    "size":"md","onClick":{"action":"state.set","params":{"path":"/state/n","value":1}},"icon":"plus",
    "loading":false,"disabled":{"op":"state","path":"/state/busy"},"pressed":0,"className":"p-2 rounded"})";

// A merged state tree of about `bytes` bytes: the four namespaces, rows in state.
std::string stateText(size_t bytes) {
    std::string rows;
    for (int i = 0; rows.size() < bytes; ++i) {
        if (!rows.empty())
            rows += ',';
        rows += R"({"id":")" + std::to_string(i) + R"(","title":"Row number )" + std::to_string(i) +
                R"(","done":false,"n":)" + std::to_string(i * 7) + "}";
    }
    return R"({"form":{"q":"x"},"settings":{"theme":"dark"},"state":{"title":"Save","busy":false,"rows":[)" + rows +
           R"(]},"t":{"hello":"Hello"}})";
}

void BM_ResolveProps(benchmark::State &st) {
    if (!core()) {
        st.SkipWithError("no core");
        return;
    }
    Object props = parseJSON(kProps)->asObject();
    EvalCtx ctx;
    ctx.state = *parseJSON(stateText(size_t(st.range(0))));
    for (auto _ : st)
        benchmark::DoNotOptimize(PropResolver::resolveProps("Button", props, ctx));
}
BENCHMARK(BM_ResolveProps)->Arg(1 << 10)->Arg(100 << 10);

void BM_CoreResolveProps(benchmark::State &st) {
    if (!core()) {
        st.SkipWithError("no core");
        return;
    }
    std::string props = toJSON(*parseJSON(kProps));
    std::string state = stateText(size_t(st.range(0)));
    for (auto _ : st) {
        char *out = tovra_resolve_props(core(), "Button", props.c_str(), state.c_str(), nullptr);
        benchmark::DoNotOptimize(out);
        tovra_free_string(out);
    }
}
BENCHMARK(BM_CoreResolveProps)->Arg(1 << 10)->Arg(100 << 10);

const char *kClasses = "p-4 px-2 bg-blue-500 text-white rounded-lg flex items-center justify-between gap-2 w-full";

// A window's worth of distinct class strings, so that both maps hold what an app gives them.
std::vector<std::string> classStrings() {
    std::vector<std::string> out{kClasses};
    for (int i = 1; i < 200; ++i)
        out.push_back("p-" + std::to_string(i % 12) + " m-" + std::to_string(i % 7) + " gap-" + std::to_string(i));
    return out;
}

void BM_ParseTovraStyleHit(benchmark::State &st) {
    for (const std::string &c : classStrings())
        benchmark::DoNotOptimize(parseTovraStyle(c));
    std::string key = kClasses;
    for (auto _ : st)
        benchmark::DoNotOptimize(parseTovraStyle(std::string_view(key)));
}
BENCHMARK(BM_ParseTovraStyleHit);

void BM_MapLookupAndCopy(benchmark::State &st) {
    std::unordered_map<std::string, TovraStyle> map;
    for (const std::string &c : classStrings())
        map.emplace(c, parseTovraStyle(c));
    std::string key = kClasses;
    for (auto _ : st) {
        TovraStyle copy = map.find(key)->second;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MapLookupAndCopy);

} // namespace
