// A line chart of 10,000 points repainted against QPainter::drawPolyline of the same points;
// the chart's point reading and stable sort of 10,000 rows against std::stable_sort of 10,000
// doubles; a map of 10,000 markers repainted against QPainter drawing 10,000 small circles.
#include "TovraNativeRuntime/components/charts/chart_canvas.h"
#include "TovraNativeRuntime/components/charts/chart_rules.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tovra::native;

namespace {

constexpr int kPoints = 10000, kW = 800, kH = 300;

std::vector<std::pair<double, double>> wave() {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < kPoints; ++i)
        pts.emplace_back(i, std::sin(i / 50.0) * 40 + 50);
    return pts;
}

void BM_LineChartRepaint(benchmark::State &state) {
    ChartCanvas canvas(nullptr);
    canvas.resize(kW, kH);
    canvas.setChart("line", {ChartSeries{"y", "blue", wave()}}, "");
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        canvas.render(&image);
}
BENCHMARK(BM_LineChartRepaint)->Unit(benchmark::kMicrosecond);

void BM_DrawPolylineBaseline(benchmark::State &state) {
    QPolygonF line;
    for (const auto &p : wave())
        line.push_back(QPointF(p.first / kPoints * kW, kH - p.second / 100 * kH));
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::blue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
    }
}
BENCHMARK(BM_DrawPolylineBaseline)->Unit(benchmark::kMicrosecond);

std::vector<Value> chartRows() {
    std::mt19937 rng(7);
    std::vector<Value> rows;
    for (int i = 0; i < kPoints; ++i) {
        Object o;
        o.append("x", Value(int64_t(rng() % 5000)));
        o.append("y", Value(double(rng() % 1000) / 10));
        rows.push_back(Value(std::move(o)));
    }
    return rows;
}

void BM_ExtractPoints(benchmark::State &state) {
    const std::vector<Value> rows = chartRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(charts::extractPoints(rows, "x", "y"));
}
BENCHMARK(BM_ExtractPoints)->Unit(benchmark::kMicrosecond);

void BM_StableSortBaseline(benchmark::State &state) {
    std::mt19937 rng(7);
    std::vector<double> values;
    for (int i = 0; i < kPoints; ++i)
        values.push_back(double(rng() % 5000));
    for (auto _ : state) {
        std::vector<double> v = values;
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMicrosecond);

std::vector<charts::MapPoint> markers() {
    std::mt19937 rng(3);
    std::vector<charts::MapPoint> pts;
    for (int i = 0; i < kPoints; ++i)
        pts.push_back(charts::MapPoint{"m" + std::to_string(i), double(rng() % 4000) / 100,
                                       double(rng() % 8000) / 100, "Place"});
    return pts;
}

void BM_MapRepaint(benchmark::State &state) {
    MapCanvas map(nullptr);
    map.resize(kW, kH);
    map.setPoints(markers(), false);
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        map.render(&image);
}
BENCHMARK(BM_MapRepaint)->Unit(benchmark::kMicrosecond);

void BM_CirclesBaseline(benchmark::State &state) {
    std::vector<QPointF> at;
    for (const auto &p : markers())
        at.push_back(QPointF(p.lng / 80 * kW, kH - p.lat / 40 * kH));
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::red);
        for (const QPointF &q : at)
            p.drawEllipse(q, 5, 5);
    }
}
BENCHMARK(BM_CirclesBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
