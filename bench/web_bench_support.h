// What the web renderer's benchmarks share: running Qt until something happened, and
// installing a tovra into a core opened for the benchmark.
#pragma once

#include "core/base/base64.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include "Tovra/WebView/tovra_web_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tovra::bench {

// Runs Qt until done() or 60 s.
inline void spin(const std::function<bool()> &done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

inline void installTovra(void *handle, std::string_view manifest, std::string_view ui, const char *css = nullptr) {
    std::string archive = packages::testing::packageArchive(manifest, ui, css);
    std::string req = R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                      encodeBase64(archive) + "\"}}";
    char *reply = tovra_dispatch_inproc(handle, req.data(), req.size());
    if (reply && std::string_view(reply).find("\"ok\":true") == std::string_view::npos)
        std::fprintf(stderr, "install failed: %s\n", reply);
    std::free(reply);
}

// The main of a web benchmark: Qt offscreen, the scheme registered before Chromium starts.
inline int runWebBenchmarks(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    host::TovraWebView::registerScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tovra::bench
