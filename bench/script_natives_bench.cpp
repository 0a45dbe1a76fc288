// The fetch and spawn natives against their floors:
//  - __fetch_all's batch of 40 URLs from a loopback server that answers after 50 ms, against
//    one such request (16 workers: three rounds);
//  - __host_spawn of /bin/true from a script, against posix_spawn and waitpid alone;
//  - __host_spawn of a child writing 100 MB of text lines to stdout, against the same child
//    piped into cat writing to /dev/null.
#include "core/net/http_request.h"
#include "core/net/test_http_server.h"
#include "core/scripts/fetch_natives.h"
#include "core/scripts/js_bindings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

using namespace tovra;
using namespace tovra::scripts;

extern char **environ;

namespace {

void BM_FetchAll40Slow(benchmark::State &state) {
    net::testing::TestHttpServer server(true);
    server.set("/slow", {200, "s", "", false, 50});
    std::vector<std::string> urls(40, server.base() + "/slow");
    for (auto _ : state)
        benchmark::DoNotOptimize(fetchAllJson(urls));
}
BENCHMARK(BM_FetchAll40Slow)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FetchOneSlowFloor(benchmark::State &state) {
    net::testing::TestHttpServer server(true);
    server.set("/slow", {200, "s", "", false, 50});
    net::HttpRequest req;
    req.url = server.base() + "/slow";
    for (auto _ : state)
        benchmark::DoNotOptimize(net::httpRequest(req));
}
BENCHMARK(BM_FetchOneSlowFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Script {
    Io io;
    EnvMap env = buildEnvMap();
    ScriptHost host;
    std::unique_ptr<JsRuntime> rt;
    JSObjectRef fn = nullptr;
    explicit Script(std::string_view function) {
        host.io = &io;
        host.env = &env;
        rt = std::move(*JsRuntime::create());
        (void)installBindings(host, *rt);
        (void)rt->evalPrelude("globalThis.__bench = " + std::string(function) + ";");
        JSValueRef v = JSObjectGetProperty(rt->context(), JSContextGetGlobalObject(rt->context()),
                                           JSStringCreateWithUTF8CString("__bench"), nullptr);
        fn = JSValueToObject(rt->context(), v, nullptr);
    }
    JSValueRef call() { return JSObjectCallAsFunction(rt->context(), fn, nullptr, 0, nullptr, nullptr); }
};

void BM_HostSpawnTrue(benchmark::State &state) {
    Script s("function () { return __host_spawn('/bin/true', []).code; }");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.call());
}
BENCHMARK(BM_HostSpawnTrue)->UseRealTime();

void BM_PosixSpawnWaitpidFloor(benchmark::State &state) {
    char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
    for (auto _ : state) {
        pid_t pid;
        posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
        int status;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_PosixSpawnWaitpidFloor)->UseRealTime();

// The same 100 MB piped into cat writing to /dev/null, in milliseconds.
double pipeToCatMs() {
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                    const_cast<char *>("yes script-output-line | head -c 104857600 | cat > /dev/null"), nullptr};
    auto started = std::chrono::steady_clock::now();
    pid_t pid;
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    int status;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// "x_cat": each run against a pipe into cat timed just before it, the median of those ratios.
void BM_HostSpawn100MB(benchmark::State &state) {
    Script s("function () { return __host_spawn('sh', ['-c', 'yes script-output-line | head -c 104857600']).stdout.length; }");
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        double floor = pipeToCatMs();
        state.ResumeTiming();
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.call());
        ratios.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
                         floor);
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty())
        state.counters["x_cat"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_HostSpawn100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Pipe100MBToCatFloor(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeToCatMs());
}
BENCHMARK(BM_Pipe100MBToCatFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
