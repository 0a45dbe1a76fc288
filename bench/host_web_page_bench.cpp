// The web renderer's page against its floors, in the host's browser engine:
// - one state write reaching a page of 2,000 nodes (the event delivered as the host delivers
//   it) against the same event given to a function that sets one text node;
// - a list over 10,000 records: the row elements its first paint puts in the document (a
//   counter), and one scroll step of that list.
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "bench_temp_dir.h"
#include "web_bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QWebEnginePage>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace tovra;
using namespace tovra::host;

namespace {

constexpr int kNodes = 2000;
constexpr int kRecords = 10000;
constexpr int kBatch = 200;

std::string bigPage() {
    std::string ui = R"({"type":"Page","children":[)";
    for (int i = 0; i < kNodes; ++i) {
        if (i)
            ui += ',';
        ui += R"({"type":"Text","props":{"content":{"$state":"/state/v)" + std::to_string(i) + R"("}}})";
    }
    return ui + "]}";
}

struct Core {
    void *handle = nullptr;
    std::shared_ptr<LocalTovraClient> client;

    void install(const std::string &manifest, const std::string &ui) { bench::installTovra(handle, manifest, ui); }

    Core() {
        std::string dir = bench::processTempDir("tovra-webpagebench");
        handle = tovra_open((dir + "/data").c_str());
        install(R"({"id":"big","version":"1.0.0","name":"Big"})", bigPage());
        install(R"({"id":"rows","version":"1.0.0","name":"Rows","permissions":["data:read","data:write"],)"
                R"("collections":{"items":{"schema":{"title":{"type":"string"}}}}})",
                R"({"type":"Page","children":[{"type":"DataList","props":{"collection":"items",)"
                R"("paginate":{"pageSize":200,"infinite":true}},"item":{"type":"HStack","children":[)"
                R"({"type":"Text","props":{"content":{"$bindItem":"title"}}},{"type":"Badge","props":{"content":{"$bindItem":"n"}}}]}}]})");
        client = std::make_shared<LocalTovraClient>(handle);
        for (int i = 0; i < kRecords; ++i) {
            std::string req = R"({"id":"c","action":"data.create","params":{"collection":"items","data":{"title":"row )" +
                              std::to_string(i) + R"(","n":)" + std::to_string(i) + "}}}";
            tovra_free_string(tovra_bridge_dispatch_session(handle, 0, "rows", req.c_str()));
        }
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

using bench::spin;

// A painted view of one tovra; batches end with a post on "tovraLifecycle".
struct View {
    QEventLoop *waiting = nullptr;
    bool painted = false;
    std::unique_ptr<TovraWebView> view;

    explicit View(const std::string &appId) {
        WebViewOptions o;
        o.client = core().client;
        o.appId = appId;
        o.webRoot = TOVRA_WEB_DIR;
        o.hostLanguage = "en";
        o.onPaint = [this] {
            painted = true;
            if (waiting)
                waiting->quit();
        };
        view = std::make_unique<TovraWebView>(std::move(o));
        view->resize(800, 600);
        view->show();
        spin([this] { return painted; });
    }

    void run(const std::string &js) {
        QEventLoop loop;
        waiting = &loop;
        view->page()->runJavaScript(QString::fromStdString(js + "; window.__tovra_post('tovraLifecycle', {}); 1"));
        loop.exec();
        waiting = nullptr;
    }

    QVariant eval(const std::string &js) {
        QVariant out;
        bool done = false;
        view->page()->runJavaScript(QString::fromStdString(js), [&](const QVariant &v) { out = v; done = true; });
        spin([&] { return done; });
        return out;
    }
};

// kBatch event texts for /state/v7, each with a new value, as the host hands them to the page.
std::string eventsJs() {
    return "var evs = []; for (var i = 0; i < " + std::to_string(kBatch) +
           "; i++) evs.push(JSON.stringify({type:'event',kind:'state.changed',path:'/state/v7',value:'value ' + i + ' ' + "
           "Math.random()}));";
}

void BM_StateWriteIn2000NodePage(benchmark::State &state) {
    View v("big");
    for (auto _ : state)
        v.run("(function(){" + eventsJs() + "for (var i = 0; i < evs.length; i++) window.__tovra_dispatch_event(evs[i]);})()");
    QVariant shown = v.eval("document.querySelector('[data-tovra-key=\"ui.children[7]\"]').textContent.slice(0, 6)");
    state.counters["nodes"] = double(v.eval("document.querySelectorAll('[data-tovra-type=Text]').length").toInt());
    if (shown.toString() != QStringLiteral("value "))
        state.SkipWithError("the page did not draw the write");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StateWriteIn2000NodePage)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: the same events parsed and one text node set, in the same page.
void BM_SetOneTextNode(benchmark::State &state) {
    View v("big");
    v.eval("window.__floor = document.createElement('p'); document.body.appendChild(window.__floor); 1");
    for (auto _ : state)
        v.run("(function(){" + eventsJs() +
              "for (var i = 0; i < evs.length; i++) { var ev = JSON.parse(evs[i]); window.__floor.textContent = ev.value; }})()");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SetOneTextNode)->UseRealTime()->Unit(benchmark::kMillisecond);

// One scroll step of the list (the scroll and the layout it forces), after its first paint.
void BM_ScrollStepOf10000RowList(benchmark::State &state) {
    View v("rows");
    spin([&] { return v.eval("document.querySelectorAll('.tv-rows > *').length").toInt() > 0; });
    state.counters["rows_after_first_paint"] = double(v.eval("document.querySelectorAll('.tv-rows > *').length").toInt());
    int y = 0;
    for (auto _ : state) {
        y = (y + 240) % 20000;
        v.run("document.scrollingElement.scrollTop = " + std::to_string(y) + "; document.body.getBoundingClientRect()");
    }
    state.counters["rows_at_end"] = double(v.eval("document.querySelectorAll('.tv-rows > *').length").toInt());
}
BENCHMARK(BM_ScrollStepOf10000RowList)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return bench::runWebBenchmarks(argc, argv); }
