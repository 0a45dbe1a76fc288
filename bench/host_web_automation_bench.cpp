// A web tap on a settled page against one evaluation of a trivial script in the same page:
// the tap's own cost is its script and its result handling.
#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/web_eval_web.h"
#include "Tovra/WebView/tovra_web_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

using namespace tovra::host;

namespace {

QWebEngineView *page() {
    static QWebEngineView *view = [] {
        auto *v = new QWebEngineView();
        v->resize(400, 300);
        v->show();
        v->setHtml("<!doctype html><body><div data-tovra-path=\"ui.children[0]\"><button>Go</button></div>"
                   "<script>document.title='ready'</script></body>");
        QElapsedTimer t;
        t.start();
        while (v->title() != "ready" && t.elapsed() < 60000) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return v;
    }();
    return view;
}

class OnePage : public AutomationProvider {
public:
    bool hasWebView(const std::string &, const std::string &) override { return true; }
    std::optional<std::string> webAction(const std::string &, const std::string &, const std::string &js) override {
        return evalWebView(page(), js);
    }
    bool nativeTap(const std::string &, const std::string &) override { return false; }
    bool nativeScroll(const std::string &, const std::string &, const std::string &, double) override { return false; }
};

void BM_WebTapSettledPage(benchmark::State &state) {
    setAutomationProvider(std::make_shared<OnePage>());
    for (auto _ : state)
        if (!doTapForHost("a", "default", "ui.children[0]", "").first)
            state.SkipWithError("not tapped");
    setAutomationProvider(nullptr);
}
BENCHMARK(BM_WebTapSettledPage)->UseRealTime()->MinTime(2.0);

void BM_WindowEvalTrivial(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(evalWebView(page(), "1+1"));
}
BENCHMARK(BM_WindowEvalTrivial)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TovraWebView::registerScheme();
    QApplication app(argc, argv);
    page();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
