// What the web renderer's benchmarks share: running Qt until something happened, and
// installing a tovra into a core opened for the benchmark.
#pragma once

#include "core/base/base64.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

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

} // namespace tovra::bench
