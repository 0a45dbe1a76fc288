// The login gate's load against its floor: the gate's model reading a 10-field "auth" block
// (the manifest, the stored values, which secrets are stored, the rows' texts) through the
// in-process client, against the same requests sent one after another through that client.
#include "Tovra/AppSettingsSheet/login_gate.h"
#include "bench/settings_bench_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace tovra;
using namespace tovra::host;

namespace {

constexpr const char *kApp = "bench-gate";

// Seven plain fields, two secrets and an account.
std::string manifestJson() {
    std::string fields;
    for (int i = 0; i < 7; ++i)
        fields += "{\"key\":\"t" + std::to_string(i) + "\",\"label\":\"Text " + std::to_string(i) + "\"" +
                  (i < 3 ? ",\"required\":true" : "") + (i == 6 ? ",\"type\":\"bool\"" : "") + "},";
    fields += R"({"key":"s0","type":"secret","required":true},{"key":"s1","type":"secret"},)"
              R"({"key":"gh","type":"oauth","provider":"github"})";
    return std::string(R"({"id":")") + kApp +
           R"(","version":"1.0.0","name":"Bench","permissions":["settings:read","settings:write","secrets:read",)"
           R"("secrets:write"],"auth":{"groups":[{"fields":[)" +
           fields + "]}]}}";
}

struct Core : bench::InstalledCore {
    Core() : InstalledCore(manifestJson()) {
        for (int i = 0; i < 7; i += 2)
            client->dispatch(kApp, R"({"id":"s","action":"settings.set","params":{"key":"t)" + std::to_string(i) +
                                       R"(","value":"stored"}})");
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

// The form's pool and main thread are the benchmark's thread: only the gate's own work counts.
FormPlatform inlinePlatform() {
    FormPlatform p;
    p.background = [](std::function<void()> fn) { fn(); };
    p.toMain = [](std::function<void()> fn) { fn(); };
    p.after = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    return p;
}

void BM_GateLoad10Fields(benchmark::State &state) {
    Core &c = core();
    for (auto _ : state) {
        auto gate = LoginGate::make(kApp, c.client, inlinePlatform(), [] {});
        gate->load();
        if (gate->loading() || gate->form()->groups().empty() || gate->form()->groups()[0].fields.size() != 10) {
            state.SkipWithError("the gate did not load its fields");
            break;
        }
    }
}
BENCHMARK(BM_GateLoad10Fields)->UseRealTime();

void BM_FloorGateRequestsAlone(benchmark::State &state) {
    Core &c = core();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.client->dispatch(kApp, R"({"id":"gate","action":"tovra.getManifest"})"));
        for (int i = 0; i < 7; ++i)
            benchmark::DoNotOptimize(c.client->dispatch(
                kApp, R"({"id":"gate","action":"settings.get","params":{"key":"t)" + std::to_string(i) + R"("}})"));
        benchmark::DoNotOptimize(c.client->dispatch(kApp, R"({"id":"gate","action":"secrets.list"})"));
    }
}
BENCHMARK(BM_FloorGateRequestsAlone)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    core().removeDir();
    return 0;
}
