// A data list of 10,000 rows (a text each, from a recording dispatcher) against a QListView
// over a QStringListModel of the same texts: mount to the first painted frame, and a scroll
// step of one viewport to its painted frame. `created` counts the views built.
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tovra::native;

namespace {

constexpr int kRows = 10000;

class RecordingData final : public DataDispatcher {
public:
    explicit RecordingData(std::string reply) : reply_(std::move(reply)) {}
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &) override {
        requests.emplace_back(action);
        if (action == "data.list")
            return reply_;
        return std::nullopt;
    }
    std::vector<std::string> requests;

private:
    std::string reply_;
};

const std::string &reply() {
    static const std::string r = [] {
        std::string items;
        for (int i = 0; i < kRows; ++i)
            items += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","data":{"title":"Row )" +
                     std::to_string(i) + R"("}})";
        return R"({"ok":true,"data":{"items":[)" + items + "]}}";
    }();
    return r;
}

// The text view of the component library when it has one, else the test text.
std::string ui() {
    const char *text = DispatchTable::shared().find("Text") ? "Text" : "TestText";
    return std::string(R"({"type":"Page","children":[{"type":"DataList","props":{"collection":"notes"},"item":{"type":")") +
           text + R"(","props":{"content":{"op":"state","path":"/item/title"}}}}]})";
}

QStringList texts() {
    QStringList out;
    for (int i = 0; i < kRows; ++i)
        out << QString("Row %1").arg(i);
    return out;
}

using bench::settle;

void BM_DataListMount(benchmark::State &state) {
    std::string u = ui();
    uint64_t created = 0;
    for (auto _ : state) {
        auto data = std::make_shared<RecordingData>(reply());
        auto dc = std::make_shared<DataController>(data);
        NativeHostView view("bench", "bench", u, nullptr, nullptr, dc, nullptr, nullptr);
        view.resize(480, 640);
        view.show();
        view.passNow();
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
        created = view.reconciler().census().created;
    }
    state.counters["created"] = double(created);
}
BENCHMARK(BM_DataListMount)->Unit(benchmark::kMillisecond);

// state.range(0): 1 tells the list view that its rows are of one height (it then measures one).
void BM_ListViewMount(benchmark::State &state) {
    QStringList t = texts();
    for (auto _ : state) {
        QStringListModel model(t);
        QListView view;
        view.setUniformItemSizes(state.range(0) == 1);
        view.setModel(&model);
        view.resize(480, 640);
        view.show();
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_ListViewMount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DataListScrollStep(benchmark::State &state) {
    auto data = std::make_shared<RecordingData>(reply());
    auto dc = std::make_shared<DataController>(data);
    NativeHostView view("bench", "bench", ui(), nullptr, nullptr, dc, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    view.passNow();
    settle();
    QScrollBar *bar = view.findChild<QScrollArea *>()->verticalScrollBar();
    int step = view.findChild<QScrollArea *>()->viewport()->height();
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum())
            bar->setValue(0);
        bar->setValue(bar->value() + step);
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["created"] = double(view.reconciler().census().created);
    state.counters["alive"] =
        double(view.reconciler().census().created - view.reconciler().census().destroyed);
}
BENCHMARK(BM_DataListScrollStep)->Unit(benchmark::kMillisecond);

void BM_ListViewScrollStep(benchmark::State &state) {
    QStringListModel model(texts());
    QListView view;
    view.setModel(&model);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(480, 640);
    view.show();
    settle();
    QScrollBar *bar = view.verticalScrollBar();
    int step = view.viewport()->height();
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum())
            bar->setValue(0);
        bar->setValue(bar->value() + step);
        settle();
        QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_ListViewScrollStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "components", [] { registerTestViews(); registerComponentViews(); });
}
