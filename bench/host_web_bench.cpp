// The web renderer's costs against their floors: a bridge request from the page to its settled
// promise against the core's bridge dispatch of it plus an empty QWebChannel round trip;
// serving the page with boot data against reading it plus the package request; WebP and JPEG
// of a 1280 × 800 capture against its PNG; the memory of many web windows against its aims.
#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Web/web_serve.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "core/base/io.h"
#include "bench_temp_dir.h"
#include "web_bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace tovra;
using namespace tovra::host;

namespace {

constexpr int kBatch = 50;
const std::string kAppId = "benchweb";
const std::string kRequest = R"({"id":"b","action":"tovra.getManifest","params":{}})";

struct Core {
    std::string dir;
    void *handle = nullptr;
    std::shared_ptr<LocalTovraClient> client;
    Core() {
        dir = bench::processTempDir("tovra-webbench");
        handle = tovra_open((dir + "/data").c_str());
        bench::installTovra(handle, R"({"id":"benchweb","version":"1.0.0","name":"B"})",
                            R"({"type":"Page","children":[{"type":"Heading","props":{"content":"Bench","level":1}},
               {"type":"Text","props":{"content":"A page of a tovra, drawn for the capture benchmark."}},
               {"type":"Button","props":{"label":"Go"}}]})",
                            "h1 { color: #0a66d8 }");
        client = std::make_shared<LocalTovraClient>(handle);
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

using bench::spin;

std::string webDir() { return std::string(TOVRA_WEB_DIR); }

// The page runs a batch and reports its end on "tovraLifecycle", which quits the wait at once.
void BM_PageBridgeRequest(benchmark::State &state) {
    QEventLoop *waiting = nullptr;
    bool painted = false;
    WebViewOptions o;
    o.client = core().client;
    o.appId = kAppId;
    o.webRoot = webDir();
    o.hostLanguage = "en";
    o.onPaint = [&] {
        painted = true;
        if (waiting)
            waiting->quit();
    };
    TovraWebView view(std::move(o));
    view.resize(400, 300);
    view.show();
    spin([&] { return painted; });
    std::string literal = web::jsString(kRequest);
    QString batch = QString::fromStdString("(async function () { for (var i = 0; i < " + std::to_string(kBatch) +
                                           "; i++) await window.__tovra_bridge(" + literal +
                                           "); window.__tovra_post('tovraLifecycle', {}); })(); 1");
    for (auto _ : state) {
        QEventLoop loop;
        waiting = &loop;
        view.page()->runJavaScript(batch);
        loop.exec();
        waiting = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PageBridgeRequest)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CoreBridgeDispatch(benchmark::State &state) {
    void *h = core().handle;
    for (auto _ : state)
        for (int i = 0; i < kBatch; ++i)
            tovra_free_string(tovra_bridge_dispatch_session(h, 0, kAppId.c_str(), kRequest.c_str()));
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CoreBridgeDispatch)->UseRealTime()->Unit(benchmark::kMillisecond);

// A channel object that answers a ping by calling back into the page at once.
class Ping : public QObject {
    Q_OBJECT
public:
    explicit Ping(QWebEnginePage *page) : page_(page) {}
    QEventLoop *waiting = nullptr;
public slots:
    void ping() { page_->runJavaScript(QStringLiteral("window.__pong()")); }
    void done() {
        if (waiting)
            waiting->quit();
    }

private:
    QWebEnginePage *page_;
};

void BM_EmptyChannelRoundTrip(benchmark::State &state) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QWebChannel channel;
    Ping ping(&page);
    channel.registerObject(QStringLiteral("ping"), &ping);
    page.setWebChannel(&channel, QWebEngineScript::MainWorld);
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    js.open(QIODevice::ReadOnly);
    QWebEngineScript s;
    s.setSourceCode(QString::fromUtf8(js.readAll()) + QStringLiteral(
        "new QWebChannel(qt.webChannelTransport, function (c) { window.__ping = c.objects.ping; });"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    page.scripts().insert(s);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(QStringLiteral("<html><body>ping</body></html>"));
    spin([&] { return loaded; });
    bool ready = false;
    spin([&] {
        page.runJavaScript(QStringLiteral("!!window.__ping"), [&](const QVariant &v) { ready = v.toBool(); });
        return ready;
    });
    QString batch = QString::fromStdString(
        "(async function () { for (var i = 0; i < " + std::to_string(kBatch) +
        "; i++) await new Promise(function (r) { window.__pong = r; window.__ping.ping(); }); "
        "window.__ping.done(); })(); 1");
    for (auto _ : state) {
        QEventLoop loop;
        ping.waiting = &loop;
        page.runJavaScript(batch);
        loop.exec();
        ping.waiting = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EmptyChannelRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServePageWithBootData(benchmark::State &state) {
    web::ServeContext ctx{webDir(), core().client.get(), kAppId, std::nullopt, "en", {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(web::serve("/", ctx));
}
BENCHMARK(BM_ServePageWithBootData)->UseRealTime();

void BM_ReadPagePlusManifest(benchmark::State &state) {
    std::string path = webDir() + "/index.html";
    std::string boot = R"({"id":"__boot__","action":"tovra.getManifest","params":{}})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(Io().readFile(path, size_t(32) << 20));
        benchmark::DoNotOptimize(core().client->dispatch(kAppId, boot));
    }
}
BENCHMARK(BM_ReadPagePlusManifest)->UseRealTime();

QImage &capture() {
    static QImage *img = [] {
        bool painted = false;
        WebViewOptions o;
        o.client = core().client;
        o.appId = kAppId;
        o.webRoot = webDir();
        o.onPaint = [&] { painted = true; };
        auto *view = new TovraWebView(std::move(o));
        view->resize(1280, 800);
        view->show();
        spin([&] { return painted; });
        auto *out = new QImage(view->grab().toImage().convertToFormat(QImage::Format_ARGB32));
        delete view;
        return out;
    }();
    return *img;
}

void BM_EncodeCapture(benchmark::State &state, const char *format) {
    QImage &img = capture();
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = TovraAutomation::encodeRep(img, format, 0.92);
        bytes = out ? out->size() : 0;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_EncodeCapture, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeCapture, jpeg, "jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeCapture, webp, "webp")->Unit(benchmark::kMillisecond);

// The proportional set size of this process and every process below it (the engine's), in MB.
double treeMemoryMb() {
    std::map<int, std::vector<int>> children;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    double kb = 0;
    std::vector<int> todo{int(::getpid())};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        for (int c : children[pid])
            todo.push_back(c);
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.starts_with("Pss:"))
                kb += std::stod(line.substr(4));
    }
    return kb / 1024.0;
}

// Web windows of different tovras open at once (a page of 50 texts each): what each window past
// the first costs this process and the engine's together, against the aim of 40 MB; and what the
// process keeps over its floor once all are closed, against the aim of 60 MB.
void BM_WebWindowMemory(benchmark::State &state) {
    constexpr int kWindows = 16;
    static bool installed = [] {
        std::string ui = R"({"type":"Page","children":[)";
        for (int i = 0; i < 50; ++i)
            ui += std::string(i ? "," : "") + R"({"type":"Text","props":{"content":"row )" + std::to_string(i) + "\"}}";
        ui += "]}";
        for (int i = 0; i < kWindows; ++i)
            bench::installTovra(core().handle,
                                R"({"id":"benchmem)" + std::to_string(i) + R"(","version":"1.0.0","name":"M"})", ui);
        return true;
    }();
    (void)installed;
    double perWindow = 0, keptOverFloor = 0;
    for (auto _ : state) {
        double floor = treeMemoryMb();
        std::vector<std::unique_ptr<TovraWebView>> views;
        std::vector<int> painted(kWindows, 0);
        double one = 0;
        for (int i = 0; i < kWindows; ++i) {
            WebViewOptions o;
            o.client = core().client;
            o.appId = "benchmem" + std::to_string(i);
            o.webRoot = webDir();
            o.hostLanguage = "en";
            o.onPaint = [&painted, i] { painted[i] += 1; };
            views.push_back(std::make_unique<TovraWebView>(std::move(o)));
            views.back()->resize(400, 300);
            views.back()->show();
            spin([&] { return painted[i] > 0; });
            if (i == 0) {
                QEventLoop settle;
                QTimer::singleShot(1000, &settle, &QEventLoop::quit);
                settle.exec();
                one = treeMemoryMb();
            }
        }
        double all = treeMemoryMb();
        perWindow = (all - one) / (kWindows - 1);
        views.clear();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        keptOverFloor = treeMemoryMb() - floor;
    }
    state.counters["MB_per_window"] = perWindow;
    state.counters["per_window_vs_aim"] = perWindow / 40.0;
    state.counters["MB_kept_after_close"] = keptOverFloor;
    state.counters["kept_vs_aim"] = keptOverFloor / 60.0;
}
BENCHMARK(BM_WebWindowMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return bench::runWebBenchmarks(argc, argv); }

#include "host_web_bench.moc"
