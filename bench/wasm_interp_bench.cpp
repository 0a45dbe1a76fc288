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
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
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

// --- loading a large module ---------------------------------------------------------------

void leb(std::vector<uint8_t> &out, uint64_t v) {
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(v ? b | 0x80 : b);
    } while (v);
}

void section(std::vector<uint8_t> &out, uint8_t id, const std::vector<uint8_t> &body) {
    out.push_back(id);
    leb(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// A plugin of about `target` bytes: the three interface exports, a leaf function, and many
// functions that branch, call and loop, as compiled code does.
std::vector<uint8_t> largeModule(size_t target) {
    const std::vector<uint8_t> leafBody = {0x00, 0x20, 0x00, 0x41, 0x01, 0x6a, 0x0b};
    std::vector<uint8_t> bulk = {0x01, 0x01, 0x7f};
    for (int k = 0; k < 48; ++k) {
        const uint8_t step[] = {0x20, 0x00, 0x41, uint8_t(k & 0x3f), 0x6a, 0x21, 0x01, 0x02, 0x40, 0x20, 0x01,
                                0x45, 0x0d, 0x00, 0x20, 0x01, 0x10, 0x00, 0x1a, 0x0b};
        bulk.insert(bulk.end(), std::begin(step), std::end(step));
    }
    const uint8_t tail[] = {0x03, 0x40, 0x20, 0x01, 0x41, 0x01, 0x6b, 0x22, 0x01, 0x0d, 0x00, 0x0b, 0x20, 0x01, 0x0b};
    bulk.insert(bulk.end(), std::begin(tail), std::end(tail));
    size_t count = target / (bulk.size() + 2) + 1;

    std::vector<uint8_t> m = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
    section(m, 1, {0x03, 0x60, 0x01, 0x7f, 0x01, 0x7f, 0x60, 0x02, 0x7f, 0x7f, 0x00, 0x60, 0x04, 0x7f, 0x7f, 0x7f,
                   0x7f, 0x01, 0x7e});
    std::vector<uint8_t> funcs;
    leb(funcs, count + 3);
    funcs.insert(funcs.end(), {0x00, 0x01, 0x02});
    funcs.insert(funcs.end(), count, 0x00);
    section(m, 3, funcs);
    section(m, 5, {0x01, 0x00, 0x01});
    section(m, 7, {0x04, 0x06, 'm', 'e', 'm', 'o', 'r', 'y', 0x02, 0x00, 0x05, 'a', 'l', 'l', 'o', 'c', 0x00, 0x00,
                   0x04, 'f', 'r', 'e', 'e', 0x00, 0x01, 0x08, 'd', 'i', 's', 'p', 'a', 't', 'c', 'h', 0x00, 0x02});
    std::vector<uint8_t> code;
    leb(code, count + 3);
    auto body = [&](const std::vector<uint8_t> &b) {
        leb(code, b.size());
        code.insert(code.end(), b.begin(), b.end());
    };
    body(leafBody);
    body({0x00, 0x0b});
    body({0x00, 0x42, 0x00, 0x0b});
    for (size_t i = 0; i < count; ++i)
        body(bulk);
    section(m, 10, code);
    return m;
}

const std::vector<uint8_t> &fourMiB() {
    static const std::vector<uint8_t> bytes = largeModule(4 << 20);
    return bytes;
}

long statusKiB(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

// The peak resident memory that `work` adds, measured in a child so that the benchmark's
// own heap and earlier runs do not count.
double peakBytesOf(void (*work)(const std::vector<uint8_t> &)) {
    const std::vector<uint8_t> &bytes = fourMiB();
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0); // the parent's free heap would otherwise be reused unseen
        { std::ofstream("/proc/self/clear_refs") << "5"; } // the peak starts again from here
        long before = statusKiB("VmRSS:");
        work(bytes);
        long peak = statusKiB("VmHWM:") - before;
        (void)!write(fds[1], &peak, sizeof peak);
        _exit(0);
    }
    close(fds[1]);
    long peak = -1;
    if (read(fds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return double(peak) * 1024;
}

void loadWhole(const std::vector<uint8_t> &bytes) {
    engine::Loaded l = engine::load(bytes.data(), bytes.size(), {});
    if (!l.module)
        std::abort();
    engine::destroy(l.module);
}

// The interpreter's own reading and validation of the same bytes, with nothing metered: the
// floor of a load.
void readAndValidate(const std::vector<uint8_t> &bytes) {
    interp::ModuleDesc desc;
    wabt::Errors errors;
    wabt::ReadBinaryOptions options;
    if (Failed(interp::ReadBinaryInterp("large.wasm", bytes.data(), bytes.size(), options, &errors, &desc)))
        std::abort();
    benchmark::DoNotOptimize(desc.funcs.data());
}

void reportLoad(benchmark::State &state, void (*work)(const std::vector<uint8_t> &)) {
    const std::vector<uint8_t> &bytes = fourMiB();
    double peak = peakBytesOf(work);
    for (auto _ : state)
        work(bytes);
    state.counters["module_bytes"] = double(bytes.size());
    state.counters["peak_bytes"] = peak;
    state.counters["peak_per_module_byte"] = peak / double(bytes.size());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// Reading, validating, metering and instantiating a 4 MiB plugin.
void BM_LoadLargeModule(benchmark::State &state) { reportLoad(state, loadWhole); }
BENCHMARK(BM_LoadLargeModule)->Unit(benchmark::kMillisecond)->Iterations(3);

// The metering rewrite alone, the part of a load that is not the interpreter's.
void meterOnly(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> metered = engine::meteredBytes(bytes.data(), bytes.size(), false);
    if (metered.empty())
        std::abort();
    benchmark::DoNotOptimize(metered.data());
}

void BM_MeterLargeModule(benchmark::State &state) { reportLoad(state, meterOnly); }
BENCHMARK(BM_MeterLargeModule)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadLargeModuleFloor(benchmark::State &state) { reportLoad(state, readAndValidate); }
BENCHMARK(BM_LoadLargeModuleFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
