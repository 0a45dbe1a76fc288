// The renderer's two per-node entries. Prop resolution of a 10-prop node against a 100 KB
// state, measured against its floor (one parse of both texts and one write of the result);
// the class parser on a 20-token list against a plain whitespace split of the same text.
#include "core/base/json.h"
#include "core/tovra.h"
#include "core/ui/prop_resolver.h"
#include "bench_temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string &stateText() {
    static const std::string s = [] {
        std::string t = R"({"state":{"title":"Inbox","count":42,"busy":false,"ratio":0.25,"items":[)";
        for (int i = 0; t.size() < 100 * 1024; ++i) {
            if (i)
                t += ',';
            t += R"({"id":")" + std::to_string(i) + R"(","title":"Item number )" + std::to_string(i) +
                 R"(","done":)" + (i % 2 ? "true" : "false") + R"(,"size":)" + std::to_string(i * 37) + "}";
        }
        t += R"(]},"settings":{"theme":"dark"},"t":{"greet":"Hello {name}"},"form":{},"item":{"label":"row"}})";
        return t;
    }();
    return s;
}

constexpr const char *kProps =
    R"j({"label":{"op":"template","tpl":"${/state/title} (${/state/count})"},)j"
    R"j("disabled":{"op":"state","path":"/state/busy"},"loading":"false","pressed":0,)j"
    R"j("variant":"solid","icon":{"op":"i18n","key":"greet","params":{"name":{"op":"bind_item","field":"label"}}},)j"
    R"j("value":{"op":"format","kind":"bytes","value":{"op":"state","path":"/state/items/3/size"}},)j"
    R"j("className":"px-3 py-1","color":{"op":"if","cond":{"op":"gt","a":{"op":"state","path":"/state/count"},"b":10},"then":"red","else":"gray"},)j"
    R"j("onClick":{"action":"setState","params":{"path":"/state/busy","value":true}}})j";

void *handle() {
    static void *h = [] {
        return tovra_open(tovra::bench::processTempDir("tovra-ui-bench").c_str());
    }();
    return h;
}

void BM_ResolveProps(benchmark::State &state) {
    void *h = handle();
    const std::string &st = stateText();
    for (auto _ : state) {
        char *out = tovra_resolve_props(h, "Button", kProps, st.c_str(), nullptr);
        benchmark::DoNotOptimize(out);
        tovra_free_string(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.size()));
}
BENCHMARK(BM_ResolveProps);

// What any resolution must do: parse both texts and write one result.
void BM_ResolvePropsFloor(benchmark::State &state) {
    const std::string &st = stateText();
    std::string result;
    {
        char *out = tovra_resolve_props(handle(), "Button", kProps, st.c_str(), nullptr);
        result = out ? out : "";
        tovra_free_string(out);
    }
    tovra::Arena resultArena;
    auto r = tovra::json::parse(resultArena, result);
    for (auto _ : state) {
        tovra::Arena arena;
        auto props = tovra::json::parse(arena, kProps);
        auto s = tovra::json::parse(arena, st);
        std::string out;
        tovra::json::write(*r, out);
        benchmark::DoNotOptimize(props);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.size()));
}
BENCHMARK(BM_ResolvePropsFloor);

constexpr const char *kClasses = "flex flex-col items-center justify-between gap-2 p-4 px-3 py-2 m-1 w-full "
                                 "max-w-md h-[2.5rem] text-sm font-semibold text-gray-700 bg-blue-500 "
                                 "border border-gray-200 rounded-lg shadow-md";

void BM_ParseClassName(benchmark::State &state) {
    for (auto _ : state) {
        char *out = tovra_parse_class_name(kClasses, 1);
        benchmark::DoNotOptimize(out);
        tovra_free_string(out);
    }
}
BENCHMARK(BM_ParseClassName);

void BM_WhitespaceSplit(benchmark::State &state) {
    std::string_view text = kClasses;
    std::vector<std::string_view> tokens;
    for (auto _ : state) {
        tokens.clear();
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
                ++i;
            size_t start = i;
            while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
                ++i;
            if (i > start)
                tokens.push_back(text.substr(start, i - start));
        }
        benchmark::DoNotOptimize(tokens.data());
    }
}
BENCHMARK(BM_WhitespaceSplit);

} // namespace
