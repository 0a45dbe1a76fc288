// The main of the renderer's widget benchmarks: Qt offscreen, a core on a fresh directory
// whose handle resolves the props, the views the benchmarks draw, then the runs.
#pragma once

#include "TovraNativeRuntime/core/prop_resolver.h"
#include "core/tovra.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace tovra::native::bench {

// A few turns of the event loop: the layouts and paints a change posted.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline int runWidgetBenchmarks(int argc, char **argv, const char *name, const std::function<void()> &registerViews) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::string tmpl = std::string("/tmp/tovra-") + name + "-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl.data());
    void *core = tovra_open(dir.c_str());
    EvaluatorHandleAccess::install(core);
    registerViews();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EvaluatorHandleAccess::install(nullptr);
    tovra_close(core);
    std::filesystem::remove_all(dir);
    return 0;
}

} // namespace tovra::native::bench
