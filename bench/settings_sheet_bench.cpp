// The settings sheet against its floors: its first paint over 50 fields through the in-process
// client (manifest, stored values, rows, paint) against the same requests made directly with
// tovra_bridge_dispatch_session plus a plain 50-row QFormLayout's paint; and reading the
// schema of that manifest against one parse of its text.
#include "Tovra/AppSettingsSheet/app_settings_sheet_qt.h"
#include "Tovra/AppSettingsSheet/settings_schema.h"
#include "Tovra/Runtime/main_thread.h"
#include "bench/settings_bench_support.h"
#include "core/tovra.h"

#include <QApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace tovra;
using namespace tovra::host;

namespace {

constexpr int kFields = 50;

std::string fieldJson(int i) {
    std::string key = "\"key\":\"f" + std::to_string(i) + "\",\"label\":\"Field " + std::to_string(i) + "\"";
    switch (i % 5) {
    case 0:
        return "{" + key + ",\"type\":\"bool\"}";
    case 1:
        return "{" + key + ",\"type\":\"select\",\"options\":[{\"value\":\"a\"},{\"value\":\"b\",\"label\":\"B\"}]}";
    case 2:
        return "{" + key + ",\"type\":\"slider\",\"min\":0,\"max\":10,\"step\":0.5}";
    case 3:
        return "{" + key + ",\"type\":\"color\",\"default\":\"#3b82f6\"}";
    default:
        return "{" + key + ",\"placeholder\":\"Type here\",\"help\":{\"en\":\"A note\",\"default\":\"Notiz\"}}";
    }
}

std::string manifestJson() {
    std::string fields;
    for (int i = 0; i < kFields; ++i)
        fields += (i ? "," : "") + fieldJson(i);
    return R"({"id":"bench-settings","version":"1.0.0","name":"Bench","permissions":["settings:read","settings:write"],)"
           R"("settings":{"groups":[{"title":"All","fields":[)" +
           fields + "]}]}}";
}

struct Core : bench::InstalledCore {
    Core() : InstalledCore(manifestJson()) {
        // A few stored values, as a used tovra has.
        for (int i = 0; i < kFields; i += 4)
            client->dispatch("bench-settings", R"({"id":"s","action":"settings.set","params":{"key":"f)" +
                                                   std::to_string(i) + R"(","value":"a"}})");
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

void spin(const std::function<bool()> &done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
}

void BM_SheetFirstPaint50Fields(benchmark::State &state) {
    Core &c = core();
    for (auto _ : state) {
        auto *view = new AppSettingsView("bench-settings", "Bench", c.client, true);
        spin([&] { return !view->form()->loading() && view->rows().size() == size_t(kFields); });
        view->adjustSize();
        QImage img = view->grab().toImage();
        benchmark::DoNotOptimize(img.constBits());
        delete view;
    }
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_SheetFirstPaint50Fields)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same requests, one after another, and a plain form of 50 rows painted.
void BM_FloorRequestsAndPlainForm50(benchmark::State &state) {
    Core &c = core();
    for (auto _ : state) {
        char *m = tovra_bridge_dispatch_session(c.handle, 0, "bench-settings",
                                                R"({"id":"set","action":"tovra.getManifest"})");
        tovra_free_string(m);
        for (int i = 0; i < kFields; ++i) {
            std::string req = R"({"id":"set","action":"settings.get","params":{"key":"f)" + std::to_string(i) + R"("}})";
            tovra_free_string(tovra_bridge_dispatch_session(c.handle, 0, "bench-settings", req.c_str()));
        }
        auto *w = new QWidget;
        w->setFixedWidth(460);
        auto *form = new QFormLayout(w);
        for (int i = 0; i < kFields; ++i)
            form->addRow(new QLabel(QString("Field %1").arg(i)), new QLineEdit);
        w->adjustSize();
        QImage img = w->grab().toImage();
        benchmark::DoNotOptimize(img.constBits());
        delete w;
    }
}
BENCHMARK(BM_FloorRequestsAndPlainForm50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeSettingsGroups50(benchmark::State &state) {
    std::string text = manifestJson();
    Arena a;
    auto v = json::parse(a, text);
    for (auto _ : state) {
        auto groups = decodeSettingsGroups(*v, "settings", "en");
        benchmark::DoNotOptimize(groups.data());
    }
}
BENCHMARK(BM_DecodeSettingsGroups50);

void BM_FloorParseManifest(benchmark::State &state) {
    std::string text = manifestJson();
    for (auto _ : state) {
        Arena a;
        auto v = json::parse(a, text);
        benchmark::DoNotOptimize(v.has_value());
    }
}
BENCHMARK(BM_FloorParseManifest);

} // namespace

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    markMainThread();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    core().removeDir();
    return 0;
}
