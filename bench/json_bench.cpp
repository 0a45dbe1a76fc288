// The core's JSON reader and writer against RapidJSON's DOM on the same 1 MB document.
#include "core/base/json.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>

namespace {

// Records like the ones tovras store: short strings, integers, floats, flags, tags, nesting.
const std::string &document() {
    static const std::string doc = [] {
        std::mt19937_64 rng(7);
        std::string s = "{\"records\":[";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            if (i)
                s += ',';
            s += "{\"id\":\"01HF7YAT" + std::to_string(100000000 + i) + "\",\"collection\":\"notes\",";
            s += "\"created_at\":" + std::to_string(1700000000000LL + int64_t(rng() % 100000000)) + ",";
            s += "\"data\":{\"title\":\"Note number " + std::to_string(i) + " with a few words\",";
            s += "\"done\":" + std::string(rng() % 2 ? "true" : "false") + ",";
            s += "\"score\":" + std::to_string(double(rng() % 100000) / 1000.0) + ",";
            s += "\"tags\":[\"work\",\"home\",\"caf\\u00e9\"],\"body\":\"line one\\nline \\\"two\\\"\",";
            s += "\"nested\":{\"a\":null,\"b\":[1,2,3,4,5,6,7,8]}}}";
        }
        s += "]}";
        return s;
    }();
    return doc;
}

void BM_CoreParse(benchmark::State &state) {
    const std::string &doc = document();
    for (auto _ : state) {
        tovra::Arena arena;
        auto v = tovra::json::parse(arena, doc);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_CoreParse);

void BM_RapidJsonParse(benchmark::State &state) {
    const std::string &doc = document();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_RapidJsonParse);

void BM_CoreWrite(benchmark::State &state) {
    tovra::Arena arena;
    auto v = tovra::json::parse(arena, document());
    for (auto _ : state) {
        std::string out;
        tovra::json::write(*v, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}
BENCHMARK(BM_CoreWrite);

void BM_RapidJsonWrite(benchmark::State &state) {
    rapidjson::Document d;
    d.Parse(document().data(), document().size());
    for (auto _ : state) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        d.Accept(w);
        benchmark::DoNotOptimize(buf.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}
BENCHMARK(BM_RapidJsonWrite);

} // namespace
