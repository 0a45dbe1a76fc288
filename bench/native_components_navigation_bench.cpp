// Tabs and sheets. Switching between four tabs of 250 nodes each (the write, its pass and the
// layout that follows; pass_us the write and pass alone) against an unrelated write in the same
// tree; the setup checks that a round of switches makes and drops no widget. Opening a router's sheet of a 200-node page,
// from the state write to the painted frame, against drawing that page as the window's root
// in the same live view (its UI text switched in).
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/test_views.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <string>

using namespace tovra::native;

namespace {

constexpr int kTabs = 4, kTabNodes = 250, kPageNodes = 200;

using bench::settle;

std::string texts(int n, const std::string &prefix) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"type":"Text","props":{"content":")" + prefix + std::to_string(i) + "\"}}";
    return out;
}

// Four tabs of 250 nodes (the tab and its texts), and a text bound to /state/other.
std::string tabsUi() {
    std::string tabs;
    for (int t = 0; t < kTabs; ++t)
        tabs += std::string(t ? "," : "") + R"({"type":"Tab","props":{"value":"t)" + std::to_string(t) +
                R"(","label":"Tab )" + std::to_string(t) + R"("},"children":[)" + texts(kTabNodes - 1, "row ") + "]}";
    return R"({"type":"Page","children":[{"type":"Text","props":{"content":{"op":"state","path":"/state/other"}}},)"
           R"({"type":"Tabs","props":{"id":"bench","defaultValue":"t0"},"children":[)" +
           tabs + "]}]}";
}

struct TabsView {
    NativeHostView view{"bench-tabs", "bench", tabsUi(), nullptr, nullptr, nullptr, nullptr, nullptr};
    int next = 1;
    TabsView() {
        view.resize(480, 640);
        view.show();
        view.passNow();
        settle();
    }
    // The time of the writes and their passes alone, without the layouts and paints after.
    int64_t passNs = 0;
    void write(const char *path, Value v) {
        QElapsedTimer t;
        t.start();
        view.scope()->set(path, std::move(v));
        view.passNow();
        passNs += t.nsecsElapsed();
        settle();
    }
    void switchTab() { write("/state/_ui/tabs/bench", Value("t" + std::to_string(next++ % kTabs))); }
};

// A round of switches after the first visit of every tab makes and drops nothing.
bool switchesKeepEveryWidget(TabsView &t) {
    for (int i = 0; i < kTabs; ++i)
        t.switchTab();
    ReconcileCensus before = t.view.reconciler().census();
    for (int i = 0; i < kTabs; ++i)
        t.switchTab();
    ReconcileCensus after = t.view.reconciler().census();
    return after.created == before.created && after.destroyed == before.destroyed;
}

void BM_TabSwitch(benchmark::State &state) {
    TabsView t;
    if (!switchesKeepEveryWidget(t)) {
        state.SkipWithError("switching tabs made or dropped widgets");
        return;
    }
    const ReconcileCensus before = t.view.reconciler().census();
    t.passNs = 0;
    for (auto _ : state)
        t.switchTab();
    const ReconcileCensus &after = t.view.reconciler().census();
    state.counters["created"] = double(after.created - before.created);
    state.counters["propWrites"] = double(after.propWrites - before.propWrites) / double(state.iterations());
    state.counters["pass_us"] = double(t.passNs) / 1e3 / double(state.iterations());
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMicrosecond);

void BM_TabsUnrelatedWrite(benchmark::State &state) {
    TabsView t;
    int64_t n = 0;
    const uint64_t writes = t.view.reconciler().census().propWrites;
    for (auto _ : state)
        t.write("/state/other", Value(n++));
    state.counters["propWrites"] =
        double(t.view.reconciler().census().propWrites - writes) / double(state.iterations());
    state.counters["pass_us"] = double(t.passNs) / 1e3 / double(state.iterations());
}
BENCHMARK(BM_TabsUnrelatedWrite)->Unit(benchmark::kMicrosecond);

std::string pageProps(const char *path, const char *extra) {
    return std::string(R"({"type":"Page","props":{"path":")") + path + "\"" + extra + "}";
}

std::string bigPage(const char *path, const char *extra) {
    return pageProps(path, extra) + R"(,"children":[)" + texts(kPageNodes - 1, "line ") + "]}";
}

void BM_SheetOpen(benchmark::State &state) {
    std::string ui = R"({"type":"Router","props":{"initial":"/a"},"children":[)" + pageProps("/a", "") +
                     R"(,"children":[{"type":"Text","props":{"content":"root"}}]},)" +
                     bigPage("/s", R"(,"presentation":"sheet")") + "]}";
    NativeHostView view("bench-sheet", "bench", ui, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    view.passNow();
    settle();
    auto stack = [](const char *entries) {
        return *parseJSON(std::string(R"({"active":"main","stacks":{"main":{"stack":[)") + entries + "]}}}");
    };
    const Value open = stack(R"({"path":"/a"},{"path":"/s"})"), closed = stack(R"({"path":"/a"})");
    for (auto _ : state) {
        view.scope()->set("/state/_router", open);
        view.passNow();
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        view.scope()->set("/state/_router", closed);
        view.passNow();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SheetOpen)->Unit(benchmark::kMillisecond);

void BM_PageAsRoot(benchmark::State &state) {
    const std::string empty = R"({"type":"Text","props":{"content":"root"}})", page = bigPage("/s", "");
    NativeHostView view("bench-root", "bench", empty, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    view.passNow();
    settle();
    for (auto _ : state) {
        view.setUiText(page);
        view.passNow();
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        view.setUiText(empty);
        view.passNow();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageAsRoot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    setOverlayAnimations(false);
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "navigation", [] {
        registerTestViews();
        registerComponentViews();
    });
}
