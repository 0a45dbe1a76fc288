// A reconciler pass after one state write in a 2,048-node tree, against a bare walk that
// resolves every node's props and touches no widget, and the first full build.
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tovra::native;

namespace {

std::string bigTree() {
    std::string ui = R"({"type":"TestStack","children":[{"type":"TestText","props":{"content":{"op":"state","path":"/state/x"}}})";
    for (int i = 1; i < 2047; ++i)
        ui += R"(,{"type":"TestText","props":{"content":"n)" + std::to_string(i) + "\"}}";
    return ui + "]}";
}

using bench::settle;

void walk(const NodePtr &n, const EvalCtx &ctx, size_t &count) {
    Object props = PropResolver::resolveProps(n->type, n->props, ctx);
    count += props.size();
    if (n->children)
        for (const auto &c : *n->children)
            walk(c, ctx, count);
}

void BM_BareResolveWalk(benchmark::State &state) {
    auto root = **Node::fromText(bigTree());
    root->assignAxPaths("ui");
    auto scope = ScopeRegistry::make();
    int64_t i = 0;
    for (auto _ : state) {
        scope->set("/state/x", Value(++i));
        EvalCtx ctx;
        ctx.state = Value(scope->stateTree());
        size_t count = 0;
        walk(root, ctx, count);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_BareResolveWalk)->Unit(benchmark::kMillisecond);

void BM_PassAfterOneWrite(benchmark::State &state) {
    NativeHostView view("bench", "bench", bigTree(), nullptr, nullptr, nullptr, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    settle();
    int64_t i = 0;
    for (auto _ : state) {
        view.scope()->set("/state/x", Value(++i));
        view.passNow();
    }
}
BENCHMARK(BM_PassAfterOneWrite)->Unit(benchmark::kMillisecond);

void BM_FirstBuild(benchmark::State &state) {
    std::string ui = bigTree();
    for (auto _ : state) {
        NativeHostView view("bench", "bench", ui, nullptr, nullptr, nullptr, nullptr, nullptr);
        view.passNow();
        benchmark::DoNotOptimize(view.reconciler().census().created);
    }
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "widgets", [] { registerTestViews(); });
}
