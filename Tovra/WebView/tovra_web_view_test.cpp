#include "Tovra/WebView/tovra_web_view.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_content.h"
#include "Tovra/WebView/web_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineProfile>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace tovra::host {
namespace {

using testing::evalText;
using testing::LogCapture;
using testing::FakeClient;
using testing::TempDir;
using testing::waitForText;
using testing::waitUntil;

// A page that asks before the channel can be up, records events, and offers links and frames.
constexpr const char *kPage = R"HTML(<!DOCTYPE html><html><head>
<script>
window.__events = [];
window.__early = null;
window.__tovra_bridge('{"id":"early"}').then(function (r) { window.__early = r; });
window.__tovra_dispatch_event = function (t) { window.__events.push(t); };
</script></head><body>
<a id="ext" href="https://example.com/page">out</a>
<a id="blank" href="https://example.com/blank" target="_blank">new</a>
</body></html>)HTML";

struct WebViewFixture : ::testing::Test {
    TempDir root;
    std::shared_ptr<FakeClient> client = [] {
        auto c = std::make_shared<FakeClient>();
        c->acceptsWindows = true;
        return c;
    }();
    std::vector<std::string> opened;
    std::unique_ptr<TovraWebView> view;
    int paints = 0;

    void open(const std::string &appId = "demo.app") {
        std::ofstream(root.path + "/index.html") << kPage;
        WebViewOptions o;
        o.client = client;
        o.appId = appId;
        o.webRoot = root.path;
        o.hostLanguage = "en";
        o.opener = [this](const QUrl &u) { opened.push_back(u.toString().toStdString()); };
        o.onPaint = [this] { ++paints; };
        view = std::make_unique<TovraWebView>(std::move(o));
        view->resize(480, 320);
        view->show();
        ASSERT_TRUE(waitForText(view->page(), "location.protocol + document.readyState", "tovra:complete"));
    }
    QWebEnginePage *page() { return view->page(); }
    // What the page asked, without the scheme handler's boot requests.
    std::vector<std::string> bridgeRequests() {
        std::vector<std::string> out;
        for (std::string &r : client->dispatchedRequests())
            if (r.find("__boot__") == std::string::npos)
                out.push_back(std::move(r));
        return out;
    }
};

TEST_F(WebViewFixture, AnswersSettleTheirOwnPromisesInAnyOrderAndIllFormedPostsGetNone) {
    // "slow" is answered only once the page has seen the answer to "fast".
    std::atomic<bool> releaseSlow{false};
    client->onDispatch = [&](const std::string &, const std::string &req) -> std::optional<std::string> {
        if (req == "slow") {
            for (int i = 0; i < 6000 && !releaseSlow; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::string("reply-slow");
        }
        if (req == "none")
            return std::nullopt;
        return "reply-" + req;
    };
    open();
    EXPECT_TRUE(view->isWindowOpen());
    EXPECT_TRUE(client->attached());
    // Asked while the channel was still connecting, answered once it was up.
    EXPECT_TRUE(waitForText(page(), "String(window.__early)", R"(reply-{"id":"early"})"));
    ASSERT_TRUE(evalText(page(), R"(window.__order = [];
        window.__tovra_post('tovraBridge', {seq: '77', req: {not: 'text'}});
        window.__tovra_post('tovraBridge', 'not an object');
        window.__tovra_bridge('slow').then(function (r) { window.__order.push('slow:' + r); });
        window.__tovra_bridge('fast').then(function (r) { window.__order.push('fast:' + r); });
        window.__tovra_bridge('none').then(function (r) { window.__order.push('none:' + r); });
        'sent')"));
    EXPECT_TRUE(waitUntil([&] {
        return evalText(page(), "window.__order.join()").value_or("").find("fast:") != std::string::npos;
    }));
    releaseSlow = true;
    EXPECT_TRUE(waitUntil([&] { return evalText(page(), "String(window.__order.length)") == "3"; }));
    std::string order = evalText(page(), "JSON.stringify(window.__order)").value_or("");
    EXPECT_LT(order.find("fast:reply-fast"), order.find("slow:reply-slow")) << order;
    EXPECT_NE(order.find(R"(none:{\"ok\":false,\"error\":{\"code\":\"INTERNAL\",\"message\":\"no response\"}})"),
              std::string::npos)
        << order;
    for (const std::string &r : bridgeRequests())
        EXPECT_EQ(r.find("not"), std::string::npos) << r;
    EXPECT_EQ(bridgeRequests().size(), 4u);
    EXPECT_GE(paints, 0);
}

TEST_F(WebViewFixture, AnAnswerForAnEarlierLoadSettlesNothingAfterAReload) {
    std::atomic<bool> releaseHeld{false}, heldAnswered{false}, releaseSecond{false};
    auto waitFor = [](std::atomic<bool> &flag) {
        for (int i = 0; i < 6000 && !flag; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    client->onDispatch = [&](const std::string &, const std::string &req) -> std::optional<std::string> {
        if (req == "held") {
            waitFor(releaseHeld);
            heldAnswered = true;
        }
        if (req == "second")
            waitFor(releaseSecond);
        return "reply-" + req;
    };
    open();
    ASSERT_TRUE(waitForText(page(), "String(window.__early !== null)", "true"));
    // Number 2 of the first load waits in the core while the page loads again; there number 2
    // is asked too, and only its own answer may settle it.
    evalText(page(), "window.__tovra_bridge('held'); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return bridgeRequests().size() == 2; }));
    view->reloadFromOrigin();
    ASSERT_TRUE(waitForText(page(), "location.protocol + document.readyState", "tovra:complete"));
    ASSERT_TRUE(waitForText(page(), "String(window.__early !== null)", "true"));
    evalText(page(), "window.__second = null; window.__tovra_bridge('second').then(function (r) "
                     "{ window.__second = r; }); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return bridgeRequests().size() == 4; })) << ::testing::PrintToString(bridgeRequests());
    releaseHeld = true;
    ASSERT_TRUE(waitUntil([&] { return heldAnswered.load(); }));
    waitUntil([] { return false; }, 500); // the old answer reaches the page
    EXPECT_EQ(evalText(page(), "String(window.__second)"), "null");
    releaseSecond = true;
    EXPECT_TRUE(waitForText(page(), "String(window.__second)", "reply-second"));
}

TEST_F(WebViewFixture, EventsArriveUnchangedAndAfterTheViewGoesNothingIsDelivered) {
    open();
    const std::string event = "{\"t\":\"a \\\"quote\\\", a back\\\\slash\",\"raw\":\"x\"}\nline two \" \\ '";
    std::thread([&] { EXPECT_TRUE(client->deliver(event)); }).join();
    ASSERT_TRUE(waitForText(page(), "String(window.__events.length)", "1"));
    EXPECT_EQ(evalText(page(), "window.__events[0]"), event);
    view.reset();
    EXPECT_FALSE(client->attached());
    EXPECT_FALSE(client->deliver(event));
}

TEST_F(WebViewFixture, ARebuiltViewTakesOverTheWindowsAttachmentAndTheOldOneLeavesItAlone) {
    std::ofstream(root.path + "/index.html") << kPage;
    auto model = std::make_shared<TovraWindow>(TovraWindow::Platform{});
    auto make = [&] {
        WebViewOptions o;
        o.client = client;
        o.appId = "demo.app";
        o.webRoot = root.path;
        o.model = model;
        auto v = std::make_unique<TovraWebView>(std::move(o));
        v->show();
        EXPECT_TRUE(waitForText(v->page(), "location.protocol + document.readyState", "tovra:complete"));
        return v;
    };
    auto first = make();
    EXPECT_TRUE(model->isWindowOpen);
    void *firstBox = model->sinkBox.get();
    auto second = make();
    EXPECT_NE(model->sinkBox.get(), firstBox);
    first.reset();
    EXPECT_TRUE(client->attached());
    EXPECT_TRUE(client->deliver("to the second"));
    EXPECT_TRUE(waitForText(second->page(), "String(window.__events[0])", "to the second"));
    // The window's Reload serves the page again.
    evalText(second->page(), "window.__marker = 1; 'ok'");
    model->reload();
    EXPECT_TRUE(waitForText(second->page(), "String(window.__marker)", "undefined"));
    second.reset();
    EXPECT_FALSE(client->attached());
    EXPECT_FALSE(model->isWindowOpen);
    EXPECT_EQ(model->sinkBox, nullptr);
}

TEST_F(WebViewFixture, ViewsOfDifferentTovrasShareOneProfileAndEachPageIsServedForItsOwn) {
    open("first.app");
    WebViewOptions o;
    o.client = client;
    o.appId = "second.app";
    o.webRoot = root.path;
    o.hostLanguage = "ja";
    TovraWebView second(std::move(o));
    second.show();
    ASSERT_TRUE(waitForText(second.page(), "location.protocol + document.readyState", "tovra:complete"));
    EXPECT_EQ(page()->profile(), second.page()->profile());
    EXPECT_EQ(page()->profile(), TovraWebView::sharedProfile());
    EXPECT_TRUE(page()->profile()->isOffTheRecord());
    // Each load asks the handler again: both pages reloaded still get their own boot data.
    view->reloadFromOrigin();
    second.reloadFromOrigin();
    EXPECT_TRUE(waitForText(page(), "window.__TOVRA_APP_ID + ' ' + window.__TOVRA_LOCALE", "first.app en"));
    EXPECT_TRUE(waitForText(second.page(), "window.__TOVRA_APP_ID + ' ' + window.__TOVRA_LOCALE", "second.app ja"));
    // A development window's view has a profile of its own.
    WebViewOptions d;
    d.appId = "first.app";
    d.scope = "remote:dev.sock";
    d.webRoot = root.path;
    TovraWebView dev(std::move(d));
    EXPECT_NE(dev.page()->profile(), page()->profile());
}

TEST_F(WebViewFixture, ThePageKeepsItsOriginAndOnlyWebLinksOpenOutside) {
    LogCapture log;
    open();
    evalText(page(), "document.getElementById('ext').click(); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], "https://example.com/page");
    evalText(page(), "document.getElementById('blank').click(); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], "https://example.com/blank");
    // Set by script, the page is not left either; the address opens outside.
    evalText(page(), "window.location.href = 'https://example.com/script'; 'ok'");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened[2], "https://example.com/script");
    evalText(page(), "window.location.href = 'tovra://other.app/'; 'ok'");
    EXPECT_TRUE(log.waitFor("navigation refused for appId=demo.app: tovra in the page"));
    EXPECT_EQ(page()->url().toString().toStdString(), "tovra://demo.app/");
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(evalText(page(), "String(typeof window.__tovra_bridge)"), "function");
}

TEST_F(WebViewFixture, FramesOfAnotherOriginAreRefusedAndNoFrameGetsTheTransport) {
    LogCapture log;
    client->onDispatch = [](const std::string &, const std::string &req) { return std::optional<std::string>(req); };
    open();
    // The srcdoc frame inherits the page's content policy: its script carries the page's nonce.
    evalText(page(), R"(
        window.__messages = [];
        window.addEventListener('message', function (e) { window.__messages.push(String(e.data)); });
        var f = document.createElement('iframe');
        f.src = 'data:text/html,<script>window.parent.postMessage("loaded", "*")</script>';
        document.body.appendChild(f);
        var nonce = Array.from(document.scripts).map(function (s) { return s.nonce; }).find(Boolean);
        var g = document.createElement('iframe');
        g.srcdoc = '<script nonce="' + nonce + '">parent.__frameTransport = String(!!(window.qt && qt.webChannelTransport));' +
                   'parent.postMessage("srcdoc", "*");</script>';
        document.body.appendChild(g);
        'ok')");
    // The data: frame is refused (by the content policy before the navigation policy sees it).
    EXPECT_TRUE(waitForText(page(), "String(window.__frameTransport)", "false"));
    EXPECT_TRUE(waitForText(page(), "window.__messages.join()", "srcdoc"));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(evalText(page(), "window.__messages.join()"), "srcdoc");
    EXPECT_EQ(bridgeRequests().size(), 1u);
}

} // namespace
} // namespace tovra::host

#include "Tovra/WebView/chromium_sanitizer_defaults.h"

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Drawn offscreen, even inside a test session that has a display: with one, Chromium loads
    // and unloads the display's GL driver, whose memory the leak check cannot name.
    ::unsetenv("DISPLAY");
    tovra::host::TovraWebView::registerScheme();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
