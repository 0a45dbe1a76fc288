#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "Tovra/WebView/web_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <webp/decode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::FakeClient;
using testing::TempDir;
using testing::waitForText;
using testing::waitUntil;

// Where the pictures of these tests go: into the directory TOVRA_PICTURES names, to be looked
// at, or else into a temporary one that goes with the test.
class PictureDir {
public:
    std::string path() const {
        const char *named = std::getenv("TOVRA_PICTURES");
        return named && *named ? std::string(named) : temp_.path;
    }

private:
    TempDir temp_;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Windows by app id, a tray image, and a readiness wait that polls a flag.
class FakeProvider : public TovraWindowProvider {
public:
    std::map<std::string, QWidget *> windows;
    std::map<std::string, QWebEngineView *> webViews;
    std::map<std::string, QImage> trayImages;
    std::atomic<int> painted{0};
    QWidget *windowFor(const std::string &appId) override {
        auto it = windows.find(appId);
        return it == windows.end() ? nullptr : it->second;
    }
    QWebEngineView *webView(const std::string &appId, const std::string &) override {
        auto it = webViews.find(appId);
        return it == webViews.end() ? nullptr : it->second;
    }
    QImage menubarButtonImage(const std::string &appId, const std::string &) override {
        auto it = trayImages.find(appId);
        return it == trayImages.end() ? QImage() : it->second;
    }
    bool awaitReadyBlocking(const std::string &, double, double timeout) override {
        for (int i = 0; i < timeout * 100 && painted == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return painted > 0;
    }
};

// A host verb answered on a thread of its own while the main thread keeps running.
std::string verbReply(const std::string &verb, const std::string &params) {
    std::string reply;
    std::atomic<bool> done{false};
    std::thread t([&] {
        reply = HostHandlers::answer(verb, params.c_str(), "default", RuntimeSupervisor::shared());
        done = true;
    });
    waitUntil([&] { return done.load(); }, 120000);
    t.join();
    return reply;
}

std::string quoted(const std::string &s) {
    std::string out;
    json::appendQuoted(out, s);
    return out;
}

struct CaptureFixture : ::testing::Test {
    FakeProvider provider;
    void SetUp() override {
        markMainThread();
        TovraAutomation::setProvider(&provider);
        installCaptureVerbs();
    }
    void TearDown() override { TovraAutomation::setProvider(nullptr); }
};

TEST(CaptureEncode, FormatsQualitiesAndStraightAlpha) {
    QImage img(64, 40, QImage::Format_ARGB32);
    img.fill(QColor(200, 40, 10, 128));
    auto jpg = TovraAutomation::encodeRep(img, "jpg", 0.5);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->substr(0, 3), "\xff\xd8\xff");
    auto upper = TovraAutomation::encodeRep(img, "JPG", 0.5);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->substr(1, 3), "PNG");
    auto lossless = TovraAutomation::encodeRep(img, "webp", -1);
    ASSERT_TRUE(lossless);
    EXPECT_EQ(lossless->substr(0, 4), "RIFF");
    EXPECT_EQ(lossless->substr(8, 8), "WEBPVP8L");
    EXPECT_FALSE(TovraAutomation::encodeRep(img, "webp", 1.5));
    EXPECT_TRUE(TovraAutomation::encodeRep(img, "webp", 0.92));
    // Colours come back as they were drawn, not multiplied by their alpha.
    int w = 0, h = 0;
    uint8_t *px = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(lossless->data()), lossless->size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 40);
    EXPECT_EQ(px[3], 128);
    WebPFree(px);
}

TEST(MainSync, RunsOnTheMainThreadAndRefusesWhileItWaitsOnTheCore) {
    markMainThread();
    std::optional<bool> onMain;
    std::thread t([&] { onMain = mainSync([] { return isMainThread(); }); });
    waitUntil([&] { return onMain.has_value(); });
    t.join();
    EXPECT_EQ(onMain, std::optional<bool>(true));
    // The main thread inside a core call that waits for this verb's thread: refused, not stuck.
    LogCapture log;
    std::optional<int> refused = 7;
    {
        MainThreadCoreCall inCore;
        std::thread v([&] { refused = mainSync([] { return 1; }); });
        v.join();
    }
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(log.has("main-thread step refused"));
    waitUntil([] { return false; }, 200); // the refused step stays unrun
}

TEST_F(CaptureFixture, NativeWindowsFlatWindowsAndTrayImagesArePicturedAndBadFormatsFail) {
    LogCapture log;
    QWidget native;
    native.resize(320, 200);
    auto *layout = new QVBoxLayout(&native);
    layout->addWidget(new QLabel(QStringLiteral("Native tovra — hello")));
    auto *banner = new QLabel(QStringLiteral("second line, on a coloured band"));
    banner->setStyleSheet(QStringLiteral("background: #0a66d8; color: white; padding: 30px"));
    layout->addWidget(banner, 1);
    native.show();
    QWidget plain;
    plain.resize(120, 80);
    plain.setAutoFillBackground(true);
    plain.show();
    QImage tray(44, 22, QImage::Format_ARGB32);
    tray.fill(Qt::transparent);
    {
        QPainter p(&tray);
        p.fillRect(2, 8, 30, 6, QColor(10, 102, 216));
    }
    provider.windows = {{"native.app", &native}, {"plain.app", &plain}};
    provider.trayImages = {{"tray.app", tray}};
    provider.painted = 1;
    PictureDir pictures;
    std::string dir = pictures.path();

    EXPECT_EQ(verbReply("host.window.screenshot",
                        R"({"app_id":"native.app","format":"webp","quality":-1,"out_path":)" +
                            quoted(dir + "/native.webp") + "}"),
              R"({"ok":true,"data":{"path":)" + quoted(dir + "/native.webp") + "}}");
    EXPECT_EQ(slurp(dir + "/native.webp").substr(8, 8), "WEBPVP8L");
    verbReply("host.window.screenshot",
              R"({"app_id":"native.app","out_path":)" + quoted(dir + "/native.png") + "}");
    EXPECT_EQ(slurp(dir + "/native.png").substr(1, 3), "PNG");
    EXPECT_FALSE(log.has("uniform for appId=native.app"));

    verbReply("host.window.screenshot", R"({"app_id":"plain.app","out_path":)" + quoted(dir + "/plain.png") + "}");
    EXPECT_TRUE(log.has("[tovra-screenshot] window grab uniform for appId=plain.app; fallback to the web view's "
                        "or widget's own drawing"));
    EXPECT_EQ(slurp(dir + "/plain.png").substr(1, 3), "PNG");

    EXPECT_EQ(verbReply("host.window.screenshot", R"({"app_id":"native.app","format":"webp","quality":1.5,"out_path":)" +
                                                      quoted(dir + "/bad.webp") + "}"),
              R"({"ok":false,"error":{"code":"INTERNAL","message":"screenshot failed"}})");
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.webp"));
    EXPECT_EQ(verbReply("host.window.screenshot",
                        R"({"app_id":"tray.app","tray":true,"format":"jpg","out_path":)" + quoted(dir + "/tray.png") + "}"),
              R"({"ok":true,"data":{"path":)" + quoted(dir + "/tray.png") + "}}");
    EXPECT_EQ(slurp(dir + "/tray.png").substr(1, 3), "PNG");
    EXPECT_EQ(verbReply("host.window.screenshot", R"({"app_id":"none.app","tray":true,"out_path":"/tmp/x.png"})"),
              R"x({"ok":false,"error":{"code":"INTERNAL","message":"tray image failed (no menubar image?)"}})x");
    EXPECT_EQ(verbReply("host.window.screenshot", R"({"app_id":"native.app"})"),
              R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})");
    EXPECT_EQ(verbReply("host.window.eval", R"({"app_id":"native.app","js":"1+1"})"),
              R"x({"ok":false,"error":{"code":"INTERNAL","message":"eval failed —— 无 webview（非 web runtime / 窗口没开）或超时"}})x");
}

TEST_F(CaptureFixture, AWebTovraIsDrawnEvaluatedAndPictured) {
    auto client = std::make_shared<FakeClient>();
    client->acceptsWindows = true;
    client->onDispatch = [](const std::string &, const std::string &req) -> std::optional<std::string> {
        if (req.find("__boot__") != std::string::npos)
            return std::string(R"({"ok":true,"data":{"manifest":{"id":"web.app"},"css":"","ui":
                {"type":"Page","children":[{"type":"Heading","props":{"content":"Web tovra","level":1}},
                 {"type":"Text","props":{"content":"Drawn by the page of the web folder."}},
                 {"type":"Input","props":{"placeholder":"Title","bind":"/state/title"}},
                 {"type":"Button","props":{"label":"Add","onClick":[{"action":"app.toast","params":{"m":1}},
                   {"action":"setState","params":{"path":"/state/n","value":2}}]}},
                 {"type":"Map"}]}}})");
        return std::string(R"({"ok":true,"data":{}})");
    };
    QWidget window;
    window.resize(480, 360);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    WebViewOptions o;
    o.client = client;
    o.appId = "web.app";
    o.webRoot = TOVRA_WEB_DIR;
    o.hostLanguage = "en";
    o.onPaint = [this] { provider.painted++; };
    auto *view = new TovraWebView(std::move(o));
    layout->addWidget(view);
    window.show();
    provider.windows = {{"web.app", &window}};
    provider.webViews = {{"web.app", view}};
    ASSERT_TRUE(waitUntil([&] { return provider.painted > 0; }));

    struct Case {
        const char *js;
        const char *result;
    } cases[] = {
        {"window.__TOVRA_APP_ID", "web.app"},
        {"String(window.__TOVRA_NATIVE)", "true"},
        {"1+1", "2"},
        {"document.querySelector('[data-tovra-path=\\\"ui.children[3]\\\"]').tagName", "BUTTON"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verbReply("host.window.eval", std::string(R"({"app_id":"web.app","js":")") + c.js + "\"}"),
                  std::string(R"({"ok":true,"data":{"result":)") + quoted(c.result) + "}}")
            << c.js;
    // Many clients at once: every one gets its own answer.
    {
        constexpr int kClients = 16;
        std::vector<std::string> replies(kClients);
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] {
                replies[i] = HostHandlers::answer("host.window.eval",
                                                  ("{\"app_id\":\"web.app\",\"js\":\"String(" + std::to_string(i) +
                                                   " * 3)\"}").c_str(),
                                                  "default", RuntimeSupervisor::shared());
                finished++;
            });
        waitUntil([&] { return finished == kClients; }, 120000);
        for (auto &t : threads)
            t.join();
        for (int i = 0; i < kClients; ++i)
            EXPECT_EQ(replies[i], R"({"ok":true,"data":{"result":")" + std::to_string(i * 3) + "\"}}");
    }
    // The button's steps run in order: the toast is shown by the page (the core has no toast
    // channel), the state write goes out as a bridge request.
    size_t before = client->dispatchedRequests().size();
    verbReply("host.window.eval", R"({"app_id":"web.app","js":"document.querySelector('button').click(); 'ok'"})");
    auto wrote = [&] {
        for (const std::string &r : client->dispatchedRequests())
            if (r.find(R"("action":"setState","params":{"statePath":"/state/n","value":2})") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(wrote));
    for (size_t i = before; i < client->dispatchedRequests().size(); ++i)
        EXPECT_EQ(client->dispatchedRequests()[i].find(R"("action":"app.toast")"), std::string::npos);
    EXPECT_TRUE(waitForText(view->page(), "String(window.__tovra_runtime.toastCount)", "1"));
    // A runtime event redraws the bound input with the new value.
    client->deliver(R"({"type":"event","kind":"state.changed","path":"/state/title","value":"Milk"})");
    EXPECT_TRUE(waitForText(view->page(), "document.querySelector('input').value", "Milk"));

    PictureDir pictures;
    std::string dir = pictures.path();
    EXPECT_EQ(verbReply("host.window.screenshot", R"({"app_id":"web.app","out_path":)" + quoted(dir + "/web.png") + "}"),
              R"({"ok":true,"data":{"path":)" + quoted(dir + "/web.png") + "}}");
    QImage shot(QString::fromStdString(dir + "/web.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 480);
    // Some of the page's text is drawn: not every pixel is the page background.
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

} // namespace
} // namespace tovra::host
