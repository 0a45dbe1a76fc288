// The cost of metering WebAssembly modules, measured on the interpreter itself: the same
// exports run from the module as written and from its metered form. Also one call of an
// empty export, the yardstick of a whole plugin call (wasm_plugin_bench.cpp).
// Compiled as C++17, like the one core file that includes the interpreter.
#include "core/plugins/wasm_engine.h"

#include "wabt/binary-reader.h"
#include "wabt/interp/binary-reader-interp.h"
#include "wabt/interp/interp.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace interp = wabt::interp;
namespace engine = tovra::plugins::wasm_engine;

namespace {

std::vector<uint8_t> fixture(const char *name) {
    std::ifstream in(std::string(TOVRA_WASM_FIXTURES) + "/" + name + ".wasm", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One instance of the bench module, as written or metered with an unbounded counter.
struct Run {
    interp::Store store;
    interp::Instance::Ptr instance;
    interp::Module::Ptr module;
    std::unique_ptr<interp::Thread> thread;

    explicit Run(bool metered) {
        std::vector<uint8_t> bytes = fixture("bench");
        if (metered)
            bytes = engine::meteredBytes(bytes.data(), bytes.size(), true);
        interp::ModuleDesc desc;
        wabt::Errors errors;
        wabt::ReadBinaryOptions options;
        if (Failed(interp::ReadBinaryInterp("bench.wasm", bytes.data(), bytes.size(), options, &errors, &desc)))
            std::abort();
        module = interp::Module::New(store, std::move(desc));
        interp::Trap::Ptr trap;
        instance = interp::Instance::Instantiate(store, module.ref(), {}, &trap);
        thread = std::make_unique<interp::Thread>(store);
        if (metered)
            (void)exported<interp::Global>("tovra_fuel")->Set(int64_t(1) << 62);
    }

    template <class T> interp::RefPtr<T> exported(const std::string &name) {
        const auto &types = module->export_types();
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].name == name)
                return store.UnsafeGet<T>(instance->exports()[i]);
        std::abort();
    }

    uint32_t call(interp::Func::Ptr &f, std::initializer_list<uint32_t> args) {
        interp::Values params, results;
        for (uint32_t a : args)
            params.push_back(interp::Value::Make(a));
        interp::Trap::Ptr trap;
        if (Failed(f->Call(*thread, params, results, &trap)))
            std::abort();
        return results.empty() ? 0 : results[0].Get<uint32_t>();
    }
};

void BM_CountingLoop(benchmark::State &state) {
    Run run(state.range(0) != 0);
    auto count = run.exported<interp::Func>("count");
    for (auto _ : state)
        benchmark::DoNotOptimize(run.call(count, {100000}));
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetLabel(state.range(0) ? "metered" : "as written");
}
BENCHMARK(BM_CountingLoop)->Arg(0)->Arg(1);

// A plugin-like call: 4 KiB of JSON copied in, scanned and copied out.
void BM_JsonCopiedInAndOut(benchmark::State &state) {
    Run run(state.range(0) != 0);
    auto scan = run.exported<interp::Func>("scan");
    auto memory = run.exported<interp::Memory>("memory");
    std::string json;
    while (json.size() < 4096)
        json += R"({"id": "01HZX3", "tags": ["a", "b \"c\""], "n": 12345, "ok": true}, )";
    json = "[" + json + "null]";
    std::string out(json.size(), '\0');
    for (auto _ : state) {
        std::memcpy(memory->UnsafeData() + 8192, json.data(), json.size());
        uint32_t n = run.call(scan, {8192, uint32_t(json.size()), 8192 + 65536 / 2});
        std::memcpy(out.data(), memory->UnsafeData() + 8192 + 65536 / 2, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(json.size()));
    state.SetLabel(state.range(0) ? "metered" : "as written");
}
BENCHMARK(BM_JsonCopiedInAndOut)->Arg(0)->Arg(1);

// One call of an empty export: on a new interpreter thread, as the interpreter's own
// convenience call makes it (arg 0), and on a kept one (arg 1).
void BM_EmptyExportCall(benchmark::State &state) {
    Run run(true);
    auto empty = run.exported<interp::Func>("empty");
    interp::Values none;
    for (auto _ : state) {
        interp::Values results;
        interp::Trap::Ptr trap;
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(empty->Call(run.store, none, results, &trap));
        else
            benchmark::DoNotOptimize(empty->Call(*run.thread, none, results, &trap));
    }
    state.SetLabel(state.range(0) ? "kept thread" : "new thread");
}
BENCHMARK(BM_EmptyExportCall)->Arg(0)->Arg(1);

} // namespace
