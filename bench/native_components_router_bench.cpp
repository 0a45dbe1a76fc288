// A router's push at depth 1 and at depth 400: from the state write of a stack one entry longer
// to the window painted (the pop back to the depth untimed). Each page holds a heading, a text
// bound to the state and a button, as a detail page would. The push at depth 400 should cost
// about what the push at depth 1 costs: the pages below the top are not drawn again.
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/test_views.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tovra::native;

namespace {

using bench::settle;

const char *kUi = R"({"type":"Page","children":[{"type":"Text","props":{"content":{"op":"state","path":"/state/other"}}},
  {"type":"Router","props":{"initial":"/"},"children":[
  {"type":"Page","props":{"path":"/","title":"Home"},"children":[{"type":"Text","props":{"content":"home"}}]},
  {"type":"Page","props":{"path":"/detail","title":"Detail"},"children":[
    {"type":"Heading","props":{"content":"Pier seven","level":2}},
    {"type":"Text","props":{"content":{"op":"state","path":"/state/other"}}},
    {"type":"Button","props":{"label":"Deeper","onClick":{"action":"router.push","params":{"path":"/detail"}}}}]}]}]})";

// The router's state with n entries, as the core's pushes leave it.
Value stackOf(int n) {
    List entries;
    for (int i = 0; i < n; ++i) {
        Object params;
        params.append("n", Value(i));
        Object e;
        e.append("id", Value("entry-" + std::to_string(i)));
        e.append("path", Value("/detail"));
        e.append("params", Value(std::move(params)));
        entries.push_back(Value(std::move(e)));
    }
    Object stack, stacks, router;
    stack.append("stack", Value(std::move(entries)));
    stacks.append("main", Value(std::move(stack)));
    router.append("active", Value("main"));
    router.append("stacks", Value(std::move(stacks)));
    return Value(std::move(router));
}

void BM_RouterPush(benchmark::State &state) {
    const int depth = int(state.range(0));
    NativeHostView view("bench-router", "bench", std::string(kUi), nullptr, nullptr, nullptr, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    view.scope()->set("/state/other", Value("some text"));
    const Value at = stackOf(depth), pushed = stackOf(depth + 1);
    auto show = [&view](const Value &stack) {
        view.scope()->set("/state/_router", stack);
        view.passNow();
        settle();
    };
    show(at);
    const uint64_t created = view.reconciler().census().created;
    for (auto _ : state) {
        show(pushed);
        // Painted as the window paints itself: a grab would visit every hidden page as well.
        view.repaint();
        state.PauseTiming();
        show(at);
        state.ResumeTiming();
    }
    // Each push makes the new page's widgets only.
    state.counters["created"] =
        double(view.reconciler().census().created - created) / double(state.iterations());
}
BENCHMARK(BM_RouterPush)->Arg(1)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    setOverlayAnimations(false);
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "router", [] {
        registerTestViews();
        registerComponentViews();
    });
}
