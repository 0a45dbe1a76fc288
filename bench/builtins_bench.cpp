// The system info, filesystem and clipboard built-ins against their floors:
//  - fs.read of 16 MiB through tovra_bridge_dispatch_session against reading the file and
//    base64-encoding it;
//  - sysinfo.cpu (dispatch, reply and event) against one read and parse of /proc/stat;
//  - the idle clipboard watcher's processor time, reported per minute.
#include "core/tovra.h"

#include "core/packages/digest.h"
#include "core/packages/test_archive_util.h"
#include "core/plugins/builtin/clipboard.h"
#include "core/plugins/builtin/fake_platform.h"
#include "core/plugins/builtin/fs.h"
#include "core/plugins/builtin/sysinfo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tovra;

namespace {

constexpr size_t k16MiB = size_t(16) << 20;

struct FilesCore {
    std::string dir;
    std::string file;
    void *handle = nullptr;
    FilesCore() {
        char tmpl[] = "/tmp/tovra-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/outside/big.bin";
        std::filesystem::create_directories(dir + "/outside");
        std::string bytes(k16MiB, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 + (i >> 12));
        std::ofstream(file, std::ios::binary) << bytes;
        handle = tovra_open((dir + "/data").c_str());
        std::string archive = packages::testing::packageArchive(
            R"({"id":"files","version":"1.0.0","name":"F","permissions":["fs:read"],"requires":[{"plugin":"fs"}]})", R"({"type":"Page"})");
        std::string req = R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                          tovra::encodeBase64(archive) + "\"}}";
        std::free(tovra_dispatch_inproc(handle, req.data(), req.size()));
    }
    ~FilesCore() {
        tovra_close(handle);
        std::filesystem::remove_all(dir);
    }
};

void BM_FsRead16MiBThroughBridge(benchmark::State &state) {
    FilesCore c;
    std::string req = R"({"id":"r","action":"fs.read","params":{"path":")" + c.file + "\"}}";
    char *first = tovra_bridge_dispatch_session(c.handle, 0, "files", req.c_str());
    if (first == nullptr || std::string_view(first).find(R"("found":true)") == std::string_view::npos)
        state.SkipWithError(first ? std::string(first).substr(0, 200).c_str() : "no reply");
    tovra_free_string(first);
    for (auto _ : state) {
        char *reply = tovra_bridge_dispatch_session(c.handle, 0, "files", req.c_str());
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k16MiB));
}
BENCHMARK(BM_FsRead16MiBThroughBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plugin alone, without the bridge and the loop.
void BM_FsRead16MiBDispatch(benchmark::State &state) {
    FilesCore c;
    plugins::fs::State st;
    std::string params = R"({"path":")" + c.file + "\"}";
    for (auto _ : state) {
        auto reply = plugins::fs::dispatch(&st, "read", params, plugins::PluginHost{});
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_FsRead16MiBDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FsRead16MiBFloor(benchmark::State &state) {
    FilesCore c;
    for (auto _ : state) {
        std::ifstream in(c.file, std::ios::binary);
        std::string bytes(k16MiB, '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::string b64 = tovra::encodeBase64(bytes);
        benchmark::DoNotOptimize(b64);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k16MiB));
}
BENCHMARK(BM_FsRead16MiBFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SysinfoCpu(benchmark::State &state) {
    plugins::sysinfo::State st;
    runtime::PluginCall call;
    call.appId = "bench";
    call.emit = [](std::string_view, std::string_view, std::string_view) {};
    plugins::PluginHost host{call.appId, "default", &call};
    for (auto _ : state) {
        auto reply = plugins::sysinfo::dispatch(&st, "cpu", "null", host);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_SysinfoCpu);

// The floor: the aggregate line of /proc/stat read and its counters summed.
void BM_ProcStatReadAndParse(benchmark::State &state) {
    for (auto _ : state) {
        FILE *f = std::fopen("/proc/stat", "r");
        unsigned long long v[8] = {};
        int n = f ? std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6], &v[7])
                  : 0;
        if (f)
            std::fclose(f);
        unsigned long long total = 0;
        for (unsigned long long x : v)
            total += x;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ProcStatReadAndParse);

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The watcher over a clipboard that does not change, while this thread sleeps: the process's
// processor time is the watcher's.
void BM_IdleWatcherCpuPerMinute(benchmark::State &state) {
    plugins::testing::FakePlatform fake;
    for (auto _ : state) {
        auto watcher = plugins::clipboard::Watcher::start([](std::string_view, std::string_view, std::string_view) {});
        double before = processCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = processCpuSeconds() - before;
        watcher->stop();
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_min"] = cpu / wall * 60.0 * 1000.0;
    }
}
BENCHMARK(BM_IdleWatcherCpuPerMinute)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
