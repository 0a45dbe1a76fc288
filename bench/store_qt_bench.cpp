// The store window's first paint over a 1,000-entry catalogue read through the user client:
// from showing the window to the list drawn, offscreen.
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/StoreView/store_view_qt.h"
#include "bench_temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tovra;
using namespace tovra::store;

namespace {

std::string indexText(int n) {
    std::string out = R"({"tovras":[)";
    for (int i = 0; i < n; ++i) {
        std::string id = "tovra-" + std::to_string(i);
        out += (i ? "," : "") + std::string(R"({"id":")") + id + R"(","name":"Tovra )" + std::to_string((i * 7919) % 1000) +
               R"(","description":"A small tovra that keeps notes.","author":"Maker","category":"data",)"
               R"("keywords":["notes"],"latest":"1.0.0","platforms":["apple"]})";
    }
    return out + "]}";
}

void *core() {
    static void *handle = [] {
        std::string dir = bench::processTempDir("tovra-storeqtbench");
        std::filesystem::create_directories(dir + "/registry/tovras");
        std::filesystem::create_directories(dir + "/registry/plugins");
        std::ofstream(dir + "/registry/tovras/index.json") << indexText(1000);
        std::ofstream(dir + "/registry/plugins/index.json") << R"({"plugins":[]})";
        ::setenv("TOVRA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
        return tovra_open((dir + "/data").c_str());
    }();
    return handle;
}

void BM_StoreFirstPaint(benchmark::State &state) {
    auto client = std::make_shared<host::LocalTovraClient>(core());
    for (auto _ : state) {
        StoreViewPlatform p;
        p.catalog.userClient = [client] { return client; };
        p.catalog.postToMain = [](std::function<void()> w) { QMetaObject::invokeMethod(qApp, std::move(w), Qt::QueuedConnection); };
        StoreView view(p);
        view.resize(960, 660);
        view.show();
        while (view.page() != "list") {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
        view.settle();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_StoreFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
