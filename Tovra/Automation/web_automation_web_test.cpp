// Taps, fills and scrolls against a real page in Qt WebEngine, offscreen.
#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "Tovra/WebView/web_test_support.h"

#include <QApplication>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using testing::evalText;
using testing::waitUntil;

const char *kPage = R"(<!doctype html><html><body style="margin:0">
<div data-tovra-path="ui.children[0]"><button id="b" onclick="window.clicks=(window.clicks||0)+1">Go</button></div>
<div data-tovra-path="ui.children[1]"><span>no input here</span></div>
<div data-tovra-path="ui.children[2]"><input id="name" oninput="window.inputs=(window.inputs||0)+1"
  onchange="window.changes=(window.changes||0)+1"></div>
<div data-tovra-path="ui.children[4]" hidden><button onclick="window.hiddenClicks=(window.hiddenClicks||0)+1">In a hidden part</button></div>
<div data-tovra-path="ui.children[5]"><button style="display:none" onclick="window.hiddenClicks=(window.hiddenClicks||0)+1">Not displayed</button></div>
<div data-tovra-path="ui.children[6]" style="display:none"><div><button onclick="window.hiddenClicks=(window.hiddenClicks||0)+1">Inside</button></div></div>
<div data-tovra-path="ui.children[7]"><button style="visibility:hidden" onclick="window.hiddenClicks=(window.hiddenClicks||0)+1">Invisible</button></div>
<div id="list" style="height:200px;overflow-y:auto"><div style="height:2000px">
  <p data-tovra-path="ui.children[3]" style="margin-top:1500px">far down</p></div></div>
<script>
window.__tovra_snapshot = function() {
  window.snapshots = (window.snapshots || 0) + 1;
  window.__tovra_refs = new Map([["e1", document.getElementById("b")]]);
};
window.addLate = function() { setTimeout(function() {
  var d = document.createElement("div"); d.setAttribute("data-tovra-path", "ui.late");
  d.innerHTML = "<button onclick='window.late=1'>Late</button>"; document.body.appendChild(d); }, 10); };
document.title = "ready";
</script></body></html>)";

std::optional<std::string> eval(QWebEngineView *view, const std::string &js) {
    return TovraAutomation::evalJSStringSync(view, QString::fromStdString(js));
}

// The provider of one page, on the main thread, as the windows' side would be.
class PageProvider : public AutomationProvider {
public:
    QWebEngineView *view = nullptr;
    int actions = 0;
    std::function<void()> afterFirst;
    bool hasWebView(const std::string &, const std::string &) override { return true; }
    std::optional<std::string> webAction(const std::string &, const std::string &, const std::string &js) override {
        auto r = eval(view, js);
        if (++actions == 1 && afterFirst)
            afterFirst();
        return r;
    }
    bool nativeTap(const std::string &, const std::string &) override { return false; }
    bool nativeScroll(const std::string &, const std::string &, const std::string &, double) override { return false; }
};

class WebAutomation : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = std::make_unique<QWebEngineView>();
        view_->resize(400, 150); // lower than the list, so the list is the tallest scroll container
        view_->show(); // a hidden page has its timers throttled
        view_->setHtml(kPage);
        ASSERT_TRUE(waitUntil([&] { return view_->title() == "ready"; }));
        provider_->view = view_.get();
        setAutomationProvider(provider_);
    }
    void TearDown() override { setAutomationProvider(nullptr); }
    std::string js(const char *script) { return evalText(view_->page(), script).value_or("<none>"); }
    std::unique_ptr<QWebEngineView> view_;
    std::shared_ptr<PageProvider> provider_ = std::make_shared<PageProvider>();
    // Sleeps between retries run the page's loop, as the verb thread's sleep lets it run.
    std::function<void(double)> sleep_ = [](double s) { waitUntil([] { return false; }, int(s * 1000)); };
};

TEST_F(WebAutomation, TapsByPathAndByARefThatNeedsASnapshot) {
    EXPECT_EQ(doTapForHost("a", "default", "ui.children[0]", "", sleep_), (Outcome{true, "web"}));
    EXPECT_EQ(js("String(window.clicks)"), "1");
    EXPECT_EQ(doTapForHost("a", "default", "", "e1", sleep_), (Outcome{true, "web"}));
    EXPECT_EQ(js("String(window.clicks) + '/' + String(window.snapshots)"), "2/1") << "one snapshot, then found";
    // A node whose path the page does not draw now is not pressed through the page's own
    // numbering, which need not be the core's.
    EXPECT_EQ(doTapForHost("a", "default", "ui.not.drawn", "e1", sleep_), (Outcome{false, "web"}));
    EXPECT_EQ(js("String(window.clicks)"), "2");
}

TEST_F(WebAutomation, AControlAPersonCannotSeeIsNotPressed) {
    for (const char *path : {"ui.children[4]", "ui.children[5]", "ui.children[6]", "ui.children[7]"}) {
        provider_->actions = 0;
        EXPECT_EQ(doTapForHost("a", "default", path, "", sleep_), (Outcome{false, "web"})) << path;
        EXPECT_EQ(provider_->actions, 1) << path << ": not found again and again, only not shown";
    }
    EXPECT_EQ(js("String(window.hiddenClicks)"), "undefined");
    // Shown, it is pressed.
    eval(view_.get(), "document.querySelector('[data-tovra-path=\"ui.children[4]\"]').hidden=false;0");
    EXPECT_EQ(doTapForHost("a", "default", "ui.children[4]", "", sleep_), (Outcome{true, "web"}));
    EXPECT_EQ(js("String(window.hiddenClicks)"), "1");
}

TEST_F(WebAutomation, AnElementAddedLateIsFoundOnARetry) {
    provider_->afterFirst = [&] { eval(view_.get(), "window.addLate(); 0"); };
    EXPECT_EQ(doTapForHost("a", "default", "ui.late", "", sleep_), (Outcome{true, "web"}));
    EXPECT_GE(provider_->actions, 2) << js("String(document.querySelector('[data-tovra-path=\"ui.late\"]'))");
    EXPECT_EQ(js("String(window.late)"), "1");
}

TEST_F(WebAutomation, AThrowingScriptTapsNothingAndIsNotRetried) {
    // A double quote in the path breaks the selector: the lookup throws.
    EXPECT_EQ(doTapForHost("a", "default", "ui\"x", "", sleep_), (Outcome{false, "web"}));
    EXPECT_EQ(provider_->actions, 1);
    EXPECT_EQ(js("String(window.clicks)"), "undefined");
}

TEST_F(WebAutomation, FillsThroughTheValueSetterAndScrolls) {
    EXPECT_EQ(doFillForHost("a", "default", "ui.children[1]", "x"), (Outcome{false, "web"}));
    EXPECT_EQ(eval(view_.get(), webFillJS("ui.children[1]", "x")), "NOINPUT");
    EXPECT_EQ(eval(view_.get(), webFillJS("ui.nothing", "x")), "NOFOUND");
    EXPECT_EQ(doFillForHost("a", "default", "ui.children[2]", "O'Brien \"Jr\"\n"), (Outcome{true, "web"}));
    EXPECT_EQ(js("document.getElementById('name').value"), "O'Brien \"Jr\"") << "an input drops the line feed";
    EXPECT_EQ(js("window.inputs + '/' + window.changes"), "1/1");

    EXPECT_EQ(doScrollForHost("a", "default", "by", "", 120), (Outcome{true, "web"}));
    EXPECT_EQ(js("String(document.getElementById('list').scrollTop)"), "120") << "the tallest scroll container";
    EXPECT_EQ(doScrollForHost("a", "default", "sideways", "", 30), (Outcome{true, "web"})) << "taken as by";
    EXPECT_EQ(js("String(document.getElementById('list').scrollTop)"), "150");
    EXPECT_EQ(doScrollForHost("a", "default", "top", "", 0), (Outcome{true, "web"}));
    EXPECT_EQ(js("String(document.getElementById('list').scrollTop)"), "0");
    EXPECT_EQ(doScrollForHost("a", "default", "into", "ui.children[3]", 0), (Outcome{true, "web"}));
    EXPECT_TRUE(waitUntil([&] { return js("String(document.getElementById('list').scrollTop > 1000)") == "true"; }));
    EXPECT_EQ(doScrollForHost("a", "default", "into", "ui.none", 0), (Outcome{false, "web"}));
}

} // namespace
} // namespace tovra::host

#include "Tovra/WebView/chromium_sanitizer_defaults.h"

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Drawn offscreen, even inside a test session that has a display: with one, Chromium loads
    // and unloads the display's GL driver, whose memory the leak check cannot name.
    ::unsetenv("DISPLAY");
    tovra::host::TovraWebView::registerScheme(); // WebEngine's process set-up, before the application
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
