// A keystroke into a bound Input of a 500-node page (key event to the end of its pass and a
// repaint of what changed) against the scope write of the same text and its pass; a Select over 1,000
// collection rows: its pass against mapping the rows to choices alone.
#include "bench/native_bench_main.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/controls/field_rules.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "core/tovra.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tovra::native;

namespace {

using bench::settle;

// What the event loop repaints after a change: only the regions that were marked dirty.
void paintDirty() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

std::string page500() {
    std::string ui = R"({"type":"VStack","children":[{"type":"Input","props":{"name":"q","label":"Query"}},)"
                     R"({"type":"Text","props":{"content":{"op":"state","path":"/form/q"}}})";
    for (int i = 2; i < 500; ++i)
        ui += R"(,{"type":"Text","props":{"content":"row )" + std::to_string(i) + "\"}}";
    return ui + "]}";
}

struct Page {
    NativeHostView view{"bench", "bench", page500(), nullptr, nullptr, nullptr, nullptr, nullptr};
    QLineEdit *edit = nullptr;
    Page() {
        view.scope()->installMirror([](const std::string &, const std::string &) {});
        view.resize(480, 640);
        view.show();
        view.activateWindow();
        settle();
        for (QLineEdit *e : view.findChildren<QLineEdit *>())
            edit = e;
        edit->setFocus();
        settle();
    }
    void reset() {
        view.scope()->set("/form/q", Value(""));
        view.passNow();
        settle();
    }
};

void BM_KeystrokeIntoBoundInput(benchmark::State &state) {
    Page p;
    // Twenty keystrokes first: the same field keeps the focus and the cursor follows them.
    QLineEdit *first = p.edit;
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(p.edit, 'a');
        p.view.passNow();
    }
    state.counters["focusKept"] = QApplication::focusWidget() == first ? 1 : 0;
    state.counters["cursorAt"] = first->cursorPosition();
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
        QTest::keyClick(p.edit, 'a');
        p.view.passNow();
        paintDirty();
    }
}
BENCHMARK(BM_KeystrokeIntoBoundInput)->Unit(benchmark::kMillisecond);

void BM_ScopeWriteOfTheSameText(benchmark::State &state) {
    Page p;
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
        p.view.scope()->set("/form/q", Value("a"));
        p.view.passNow();
        paintDirty();
    }
}
BENCHMARK(BM_ScopeWriteOfTheSameText)->Unit(benchmark::kMillisecond);

struct ThousandRows final : DataDispatcher {
    std::string reply;
    ThousandRows() {
        reply = R"({"ok":true,"data":{"items":[)";
        for (int i = 0; i < 1000; ++i)
            reply += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"data":{"name":"Row )" +
                     std::to_string(i) + "\"}}";
        reply += "]}}";
    }
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &) override {
        if (action == "data.subscribe")
            return R"({"ok":true,"data":{"subscriptionId":"s"}})";
        return reply;
    }
};

void BM_SelectPassOver1000Rows(benchmark::State &state) {
    auto rows = std::make_shared<ThousandRows>();
    auto data = std::make_shared<DataController>(rows);
    NativeHostView view("bench", "bench",
                        R"({"type":"Select","props":{"name":"pick","collection":"rows","optionLabel":"name"}})", nullptr,
                        nullptr, data, nullptr, nullptr);
    view.resize(480, 640);
    view.show();
    settle();
    int64_t i = 0;
    for (auto _ : state) {
        view.scope()->set("/state/tick", Value(++i));
        view.passNow();
    }
    state.counters["rows"] = double(data->items("rows", std::nullopt).size());
}
BENCHMARK(BM_SelectPassOver1000Rows)->Unit(benchmark::kMillisecond);

void BM_RowsToChoicesAlone(benchmark::State &state) {
    auto rows = std::make_shared<ThousandRows>();
    DataController data(rows);
    data.subscribe("rows", std::nullopt, std::nullopt, false);
    OptionSource src{"rows", "id", "name", std::nullopt};
    Value tree{Object()};
    for (auto _ : state) {
        auto choices = selectOptions(src, std::nullopt, tree, &data);
        benchmark::DoNotOptimize(choices.data());
    }
}
BENCHMARK(BM_RowsToChoicesAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tovra::native::bench::runWidgetBenchmarks(argc, argv, "controls", [] { registerComponentViews(); });
}
