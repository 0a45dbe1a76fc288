// A screen of 200 Icons repainted, against one widget drawing 200 ready pixmaps, 200 widgets
// drawing one ready pixmap each, and one widget rasterising the 200 SVGs at every paint; and the longest gap of the GUI thread while a
// markdown reply takes 2 s, against the same window with a plain Text in its place.
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace tovra::native;

namespace {

constexpr int kIcons = 200, kSide = 16, kRow = 17;

using bench::settle;

QString symbolAt(int i) {
    auto names = iconNames();
    std::string_view s = sfSymbol(names[size_t(i) % names.size()]);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void BM_IconScreenRepaint(benchmark::State &state) {
    std::string ui = R"({"type":"TestStack","children":[)";
    auto names = iconNames();
    for (int i = 0; i < kIcons; ++i)
        ui += std::string(i ? "," : "") + R"({"type":"Icon","props":{"size":"md","symbol":")" +
              std::string(names[size_t(i) % names.size()]) + "\"}}";
    ui += "]}";
    NativeHostView view("bench", "bench", ui, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.resize(40, kIcons * kRow);
    view.show();
    settle();
    for (auto _ : state)
        view.repaint();
}
BENCHMARK(BM_IconScreenRepaint)->Unit(benchmark::kMicrosecond);

class PixmapScreen : public QWidget {
public:
    explicit PixmapScreen(bool rasterise) : rasterise_(rasterise) {
        for (int i = 0; i < kIcons; ++i) {
            pixmaps_.push_back(tovra::icons::iconPixmap(symbolAt(i), kSide, Qt::black));
            renderers_.push_back(std::make_unique<QSvgRenderer>(":/tovra/icons/" + symbolAt(i) + ".svg"));
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        for (int i = 0; i < kIcons; ++i) {
            if (!rasterise_) {
                p.drawPixmap(0, i * kRow, pixmaps_[size_t(i)]);
                continue;
            }
            // What drawing the SVG at every paint costs: render, then tint.
            QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter ip(&img);
            renderers_[size_t(i)]->render(&ip, QRectF(0, 0, kSide, kSide));
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(img.rect(), Qt::black);
            ip.end();
            p.drawImage(0, i * kRow, img);
        }
    }

private:
    bool rasterise_;
    std::vector<QPixmap> pixmaps_;
    std::vector<std::unique_ptr<QSvgRenderer>> renderers_;
};

void screenRepaint(benchmark::State &state, bool rasterise) {
    PixmapScreen w(rasterise);
    w.resize(40, kIcons * kRow);
    w.show();
    settle();
    for (auto _ : state)
        w.repaint();
}

void BM_ReadyPixmapsRepaint(benchmark::State &state) {
    screenRepaint(state, false);
}
BENCHMARK(BM_ReadyPixmapsRepaint)->Unit(benchmark::kMicrosecond);

void BM_SvgAtEveryPaintRepaint(benchmark::State &state) {
    screenRepaint(state, true);
}
BENCHMARK(BM_SvgAtEveryPaintRepaint)->Unit(benchmark::kMicrosecond);

// The same 200 ready pixmaps, each on a widget of its own as the Icon views are: what the
// widgets themselves cost.
class PixmapWidget : public QWidget {
public:
    PixmapWidget(QWidget *parent, QPixmap pm) : QWidget(parent), pm_(std::move(pm)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.drawPixmap(0, 0, pm_);
    }

private:
    QPixmap pm_;
};

void BM_ReadyPixmapWidgetsRepaint(benchmark::State &state) {
    QWidget screen;
    screen.resize(40, kIcons * kRow);
    for (int i = 0; i < kIcons; ++i)
        (new PixmapWidget(&screen, tovra::icons::iconPixmap(symbolAt(i), kSide, Qt::black)))
            ->setGeometry(0, i * kRow, kSide, kSide);
    screen.show();
    settle();
    for (auto _ : state)
        screen.repaint();
}
BENCHMARK(BM_ReadyPixmapWidgetsRepaint)->Unit(benchmark::kMicrosecond);

// A plugin that takes 2 s to answer.
class SlowMarkdown final : public DataDispatcher {
public:
    std::optional<std::string> dispatchRaw(std::string_view, const std::optional<Object> &) override {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return R"({"ok":true,"data":{"nodes":[{"type":"Text","props":{"content":"done"}}]}})";
    }
};

// The longest time between two turns of a 1 ms timer, in ms, while the window shows ui
// for 2.5 s.
double longestGap(const std::string &ui) {
    auto data = std::make_shared<SlowMarkdown>();
    double worst = 0;
    QElapsedTimer clock, last;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, last.nsecsElapsed() / 1e6);
        last.restart();
    });
    clock.start();
    last.start();
    tick.start();
    {
        NativeHostView view("bench", "bench", ui, nullptr, nullptr, std::make_shared<DataController>(data), nullptr,
                            nullptr);
        view.resize(480, 640);
        view.show();
        while (clock.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return worst;
}

void BM_LongestGapWithMarkdown(benchmark::State &state) {
    for (auto _ : state)
        state.counters["gap_ms"] = longestGap(R"({"type":"Markdown","props":{"source":"# Title\n\ntext"}})");
}
BENCHMARK(BM_LongestGapWithMarkdown)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LongestGapWithoutMarkdown(benchmark::State &state) {
    for (auto _ : state)
        state.counters["gap_ms"] = longestGap(R"({"type":"Text","props":{"content":"# Title\n\ntext"}})");
}
BENCHMARK(BM_LongestGapWithoutMarkdown)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "display", [] { registerTestViews(); registerComponentViews(); });
}
