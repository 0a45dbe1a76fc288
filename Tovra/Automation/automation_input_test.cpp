#include "Tovra/Automation/automation_input.h"
#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace tovra::host {
namespace {

using testing::LogCapture;

class FakeProvider : public AutomationProvider {
public:
    bool web = true;
    std::deque<std::optional<std::string>> answers; // one per web action, the last repeats
    std::vector<std::string> scripts;
    std::vector<std::string> taps;
    bool hasWebView(const std::string &, const std::string &) override { return web; }
    std::optional<std::string> webAction(const std::string &, const std::string &, const std::string &js) override {
        scripts.push_back(js);
        auto a = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return a;
    }
    bool nativeTap(const std::string &appId, const std::string &path) override {
        taps.push_back(appId + " " + path);
        return path == "ui.children[0]";
    }
    bool nativeScroll(const std::string &, const std::string &mode, const std::string &, double) override {
        return mode == "by";
    }
    std::vector<std::string> fills;
    bool nativeFill(const std::string &appId, const std::string &path, const std::string &value) override {
        fills.push_back(appId + " " + path + "=" + value);
        return path.starts_with("sheet.");
    }
};

class Automation : public ::testing::Test {
protected:
    void SetUp() override { setAutomationProvider(p_); }
    void TearDown() override { setAutomationProvider(nullptr); }
    std::shared_ptr<FakeProvider> p_ = std::make_shared<FakeProvider>();
    std::function<void(double)> noSleep_ = [](double) {};
};

TEST_F(Automation, AWebTapRetriesOnlyWhileTheElementIsMissing) {
    p_->answers = {std::string("NOFOUND"), std::string("TAPPED:BUTTON")};
    EXPECT_EQ(doTapForHost("a", "default", "ui.children[1]", "", noSleep_), (Outcome{true, "web"}));
    EXPECT_EQ(p_->scripts.size(), 2u);

    p_->scripts.clear();
    p_->answers = {std::string("NOFOUND")};
    EXPECT_EQ(doTapForHost("a", "default", "ui", "", noSleep_), (Outcome{false, "web"}));
    EXPECT_EQ(p_->scripts.size(), 4u) << "three retries";

    p_->scripts.clear();
    p_->answers = {std::nullopt}; // the script threw
    EXPECT_EQ(doTapForHost("a", "default", "ui", "", noSleep_), (Outcome{false, "web"}));
    EXPECT_EQ(p_->scripts.size(), 1u) << "no retry";

    // On a web view a known path says which node it is, and the page's own numbering of refs
    // serves only without one; a native window uses the path alone.
    p_->scripts.clear();
    p_->answers = {std::string("TAPPED:A"), std::string("TAPPED:A")};
    doTapForHost("a", "default", "ui.x", "e12", noSleep_);
    EXPECT_EQ(p_->scripts[0].find("__tovra_refs"), std::string::npos);
    EXPECT_NE(p_->scripts[0].find("ui.x"), std::string::npos);
    doTapForHost("a", "default", "", "e12", noSleep_);
    EXPECT_NE(p_->scripts[1].find("__tovra_refs"), std::string::npos);
    p_->web = false;
    EXPECT_EQ(doTapForHost("a", "default", "ui.children[0]", "e12", noSleep_), (Outcome{true, "native"}));
    EXPECT_EQ(p_->taps, std::vector<std::string>{"a ui.children[0]"});
}

TEST_F(Automation, FillsAreWebOnlyAndScrollsFollowTheirMode) {
    p_->answers = {std::string("NOINPUT")};
    EXPECT_EQ(doFillForHost("a", "default", "ui", "x"), (Outcome{false, "web"}));
    p_->answers = {std::string("FILLED")};
    EXPECT_EQ(doFillForHost("a", "default", "ui", "x"), (Outcome{true, "web"}));
    p_->answers = {std::string("SCROLLED")};
    EXPECT_EQ(doScrollForHost("a", "default", "sideways", "", 5), (Outcome{true, "web"})) << "web takes it as by";
    EXPECT_NE(p_->scripts.back().find("var dy=5.0;"), std::string::npos) << p_->scripts.back();
    p_->web = false;
    p_->scripts.clear();
    EXPECT_EQ(doFillForHost("a", "default", "ui", "x"), (Outcome{false, "native"}));
    EXPECT_TRUE(p_->scripts.empty());
    EXPECT_EQ(doScrollForHost("a", "default", "sideways", "", 5), (Outcome{false, "native"}));

    RuntimeSupervisor sup;
    EXPECT_EQ(HostHandlers::answer("host.window.fill", R"({"app_id":"a","path":"ui"})", "default", sup),
              R"({"ok":true,"data":{"filled":false,"renderer":"native"}})");
    EXPECT_EQ(HostHandlers::answer("host.window.scroll", R"({"app_id":"a","dy":120})", "default", sup),
              R"({"ok":true,"data":{"scrolled":true,"renderer":"native"}})")
        << "no mode scrolls by dy";
    EXPECT_EQ(HostHandlers::answer("host.window.tap", R"({"path":"ui"})", "default", sup),
              R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})");
}

// The host's own windows and controls answer only under the test reach, with the renderer
// "host" for the host windows; a web tovra's sheet is reached natively before its page.
TEST_F(Automation, HostControlsAreReachedOnlyUnderTheTestReach) {
    setTestReachForTesting(false);
    EXPECT_EQ(doTapForHost("__settings__", "default", "sheet.done", "", noSleep_), (Outcome{false, "host"}));
    EXPECT_EQ(doFillForHost("__store__", "default", "sheet.x", "v"), (Outcome{false, "host"}));
    EXPECT_TRUE(p_->taps.empty());
    EXPECT_TRUE(p_->fills.empty());
    p_->answers = {std::string("NOFOUND")};
    EXPECT_EQ(doTapForHost("a", "default", "sheet.done", "", noSleep_), (Outcome{false, "web"}));
    EXPECT_TRUE(p_->taps.empty()) << "no native lookup in a web tovra without the reach";

    setTestReachForTesting(true);
    for (const char *target : {"__settings__", "__store__", "__onboarding__"}) {
        EXPECT_EQ(doTapForHost(target, "default", "ui.children[0]", "", noSleep_), (Outcome{true, "host"}));
        EXPECT_EQ(doFillForHost(target, "default", "sheet.settings.name", "Ann"), (Outcome{true, "host"}));
    }
    EXPECT_EQ(doTapForHost("__settingsx__", "default", "ui.x", "", noSleep_).second, "web");
    p_->taps.clear();
    p_->scripts.clear();
    EXPECT_EQ(doFillForHost("a", "default", "sheet.settings.name", "Ann"), (Outcome{true, "native"}));
    EXPECT_TRUE(p_->scripts.empty()) << "the sheet's field, not the page";
    p_->answers = {std::string("FILLED")};
    EXPECT_EQ(doFillForHost("a", "default", "ui.children[2]", "x"), (Outcome{true, "web"}));
    p_->web = false;
    EXPECT_EQ(doFillForHost("a", "default", "sheet.auth.token", "t"), (Outcome{true, "native"}));
    setTestReachForTesting(std::nullopt);
}

TEST(AutomationScripts, CallersTextEntersOnlyAsLiterals) {
    EXPECT_EQ(jsStringLiteral("a\"b\\c\n"), R"("a\"b\\c\n")");
    EXPECT_EQ(jsStringLiteral("\xE2\x80\xA8"), R"("\u2028")");
    std::string js = webFillJS("ui\"];alert(1);//", "v'\"");
    EXPECT_NE(js.find(R"("ui\"];alert(1);//")"), std::string::npos);
    EXPECT_EQ(js.find("ui\"];alert"), std::string::npos) << "the quote never appears unescaped: " << js;
    EXPECT_NE(webScrollJS("by", "", -80.5).find("var dy=-80.5;"), std::string::npos);
    EXPECT_NE(webScrollJS("by", "", 1e9).find("var dy=1e+09;"), std::string::npos);
}

TEST(AutomationNativeScroll, ClampsToTheContent) {
    ScrollGeometry g{200, 1000, true, 300};
    struct Case {
        const char *mode;
        double dy;
        std::optional<double> mid;
        std::optional<double> want;
    } cases[] = {
        {"by", 120, {}, 420},       {"by", -1e9, {}, 0},    {"by", 1e9, {}, 800}, {"top", 0, {}, 0},
        {"bottom", 0, {}, 800},     {"into", 0, 500, 700},  {"into", 0, {}, {}},  {"sideways", 10, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nativeScrollOffset(g, c.mode, c.dy, c.mid), c.want) << c.mode << " " << c.dy;
    ScrollGeometry up{200, 1000, false, 300};
    EXPECT_EQ(nativeScrollOffset(up, "by", 120, {}), 180);
    EXPECT_EQ(nativeScrollOffset(up, "top", 0, {}), 800);
    ScrollGeometry small{200, 100, true, 0};
    EXPECT_EQ(nativeScrollOffset(small, "bottom", 0, {}), 0);
}

TEST_F(Automation, FailsAtOnceWhileTheMainThreadWaitsOnTheCore) {
    LogCapture log;
    std::promise<void> inCall, release;
    auto released = release.get_future().share();
    std::thread main([&] {
        markMainThread();
        MainThreadCoreCall call;
        inCall.set_value();
        released.wait();
    });
    inCall.get_future().wait();
    p_->answers = {std::string("TAPPED:BUTTON")};
    EXPECT_FALSE(doTapForHost("a", "default", "ui", "", noSleep_).first);
    EXPECT_FALSE(doFillForHost("a", "default", "ui", "v").first);
    EXPECT_FALSE(doScrollForHost("a", "default", "by", "", 1).first);
    EXPECT_TRUE(p_->scripts.empty());
    EXPECT_EQ(log.count("refused: the main thread is waiting on the core"), 3);
    release.set_value();
    main.join();
}

} // namespace
} // namespace tovra::host
