#include "Tovra/AppSettingsSheet/app_settings_sheet_qt.h"
#include "Tovra/AppSettingsSheet/oauth_row_qt.h"
#include "Tovra/AppSettingsSheet/settings_rows_qt.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Launcher/qt_test_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <future>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::savePicture;
using testing::waitUntil;

constexpr const char *kEveryType = R"({"ok":true,"data":{"manifest":{"name":"Weather",
  "auth":{"groups":[{"title":"Account","help":"Needed before Weather starts.","fields":[
    {"key":"token","type":"secret","label":"API token","required":true},
    {"key":"gh","type":"oauth","label":"GitHub","provider":"github","clientId":"cid","help":"For your stars."}]}]},
  "settings":{"groups":[{"title":"Look","fields":[
    {"key":"dark","type":"bool","label":"Dark mode"},
    {"key":"units","type":"select","label":"Units","options":[{"value":"c","label":"Celsius"},{"value":"f","label":"Fahrenheit"}]},
    {"key":"accent","type":"color","label":"Accent","default":"#3b82f6"},
    {"key":"zoom","type":"slider","label":"Zoom","min":0,"max":10,"step":0.5},
    {"key":"bright","type":"slider","label":"Brightness","min":5},
    {"key":"theme","label":"Theme name","help":"Only without dark mode.","disabledWhen":{"key":"dark","equals":"true"}}]},
   {"title":"Place","fields":[
    {"key":"city","label":"City","placeholder":"Where you are"},
    {"key":"count","type":"number","label":"Days"},
    {"key":"notes","type":"textarea","label":"Notes"}]}]}}}})";

class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApp();
        markMainThread();
        client->on("tovra.getManifest", [](const std::string &) { return std::optional<std::string>(kEveryType); });
        client->data("secrets.list", R"({"keys":["token"]})");
        client->on("settings.get", [](const std::string &env) -> std::optional<std::string> {
            auto has = [&](const char *k) { return env.find(k) != std::string::npos; };
            if (has(R"("key":"dark")"))
                return R"({"ok":true,"data":{"value":"true"}})";
            if (has(R"("key":"accent")"))
                return R"({"ok":true,"data":{"value":"#3B82F6"}})";
            if (has(R"("key":"zoom")"))
                return R"({"ok":true,"data":{"value":"2.5"}})";
            if (has(R"("key":"bright")"))
                return R"({"ok":true,"data":{"value":"abc"}})";
            if (has(R"("key":"units")"))
                return R"({"ok":true,"data":{"value":"f"}})";
            if (has(R"("key":"city")"))
                return R"({"ok":true,"data":{"value":"Bergen"}})";
            return R"({"ok":true,"data":{"value":null}})";
        });
        client->data("oauth.status", R"({"connected":true,"expiresAt":0,"account":{"login":"ann"}})");
        client->data("settings.set", R"({"ok":true})");
        client->data("scheduler.run_app", R"({"spawned":1})");
        holder = std::make_unique<QWidget>();
        holder->resize(520, 400);
        holder->show();
    }
    void TearDown() override {
        // The pool's last requests end before the fake client goes.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    AppSettingsSheet *openSheet() {
        auto *s = new AppSettingsSheet("wx", "wx", client, &window());
        s->open();
        EXPECT_TRUE(waitUntil([&] { return !s->view()->form()->loading() && !s->view()->rows().empty(); }));
        return s;
    }
    template <class W>
    W *child(QWidget *in, const char *name) {
        return qobject_cast<W *>(findReachable(in, name, true));
    }
    int count(const std::string &action) {
        int n = 0;
        for (const auto &s : client->sent())
            n += s.action == action;
        return n;
    }
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    std::unique_ptr<QWidget> holder;
    QWidget &window() { return *holder; }
};

TEST_F(Sheet, EveryTypeADisabledRowAStoredSecretAndAConnectedAccount) {
    AppSettingsSheet *s = openSheet();
    EXPECT_EQ(s->windowTitle(), "Weather");
    EXPECT_TRUE(s->isModal() || s->windowModality() == Qt::WindowModal);
    EXPECT_EQ(s->parentWidget(), &window());
    EXPECT_EQ(s->view()->width(), 460);
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(s, "sheet.auth.gh.disconnect") != nullptr; }));
    EXPECT_EQ(child<QPushButton>(s, "sheet.auth.gh.connect"), nullptr);

    auto *token = child<QLineEdit>(s, "sheet.auth.token");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(token->text(), "");
    EXPECT_EQ(token->placeholderText(), "•••••••• (set — leave blank to keep)");
    EXPECT_EQ(token->accessibleName(), "API token");
    auto *dark = child<QCheckBox>(s, "sheet.settings.dark");
    ASSERT_NE(dark, nullptr);
    EXPECT_TRUE(dark->isChecked());
    EXPECT_EQ(findReachable(s, "sheet.settings.theme", true), nullptr) << "disabled while dark mode is on";
    EXPECT_NE(child<QToolButton>(s, "sheet.settings.accent.reset"), nullptr)
        << "the stored text differs from the default in case";
    auto *units = child<QComboBox>(s, "sheet.settings.units");
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->currentText(), "Fahrenheit");
    EXPECT_EQ(child<QLineEdit>(s, "sheet.settings.city")->text(), "Bergen");
    EXPECT_EQ(child<QLineEdit>(s, "sheet.settings.city")->placeholderText(), "Where you are");

    s->adjustSize();
    QApplication::processEvents();
    QImage img = s->grab().toImage();
    savePicture(img, "settings_sheet.png");
    EXPECT_EQ(img.width(), 460 * int(img.devicePixelRatio()));

    // The slider shows the stored number as a whole one, and min for a text that is no number.
    bool found = false;
    for (QLabel *l : s->findChildren<QLabel *>())
        found = found || l->text() == "3";
    EXPECT_TRUE(found);
    EXPECT_EQ(count("secrets.get"), 1) << "the listed secret, only to tell an empty one";
    s->close();
}

TEST_F(Sheet, ASwitchWritesAtOnceAndDoneClosesWithoutWritingAgain) {
    AppSettingsSheet *s = openSheet();
    bool closed = false;
    s->onClosed = [&] { closed = true; };
    client->clear();
    ASSERT_TRUE(reachTap(s, "sheet.settings.dark", true));
    ASSERT_TRUE(client->waitFor([](const auto &sent) { return !sent.empty(); }));
    EXPECT_EQ(client->sent()[0].envelope,
              R"({"id":"set","action":"settings.set","params":{"key":"dark","value":"false"}})");
    // The dependent row follows at once.
    EXPECT_NE(findReachable(s, "sheet.settings.theme", true), nullptr);
    ASSERT_TRUE(reachFill(s, "sheet.settings.theme", "Night", true));
    QPointer<AppSettingsSheet> guard(s);
    ASSERT_TRUE(reachTap(s, "sheet.done", true));
    // Pressed outside any event loop here: the deferred delete is asked for explicitly.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed && guard.isNull();
    }));
    EXPECT_TRUE(waitUntil([&] { return count("scheduler.run_app") == 1; }));
    QThreadPool::globalInstance()->waitForDone();
    std::vector<std::string> keys;
    for (const auto &sent : client->sent())
        if (sent.action == "settings.set")
            keys.push_back(sent.envelope.substr(sent.envelope.find("\"key\"")));
    EXPECT_EQ(keys, (std::vector<std::string>{R"("key":"dark","value":"false"}})", R"("key":"theme","value":"Night"}})",
                                              R"("key":"count","value":""}})", R"("key":"notes","value":""}})"}))
        << "the switch, the typed name once, and the empty texts of the fields never stored";
}

TEST_F(Sheet, EscapeClosesASheetButNotTheWindow) {
    AppSettingsSheet *s = openSheet();
    QPointer<AppSettingsSheet> guard(s);
    client->clear();
    child<QLineEdit>(s, "sheet.settings.city")->setText("Oslo");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(s, &esc);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(client->waitFor([](const auto &sent) {
        return std::any_of(sent.begin(), sent.end(), [](const auto &s) {
            return s.envelope == R"({"id":"set","action":"settings.set","params":{"key":"city","value":"Oslo"}})";
        });
    }));

    std::unique_ptr<QWidget> w(makeTovraSettingsWindow("default\x01wx", {[this](const std::string &, const std::string &) {
        return std::shared_ptr<TovraClient>(client);
    }, {}}));
    auto *content = qobject_cast<TovraSettingsWindowContent *>(w.get());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->windowTitle(), "wx") << "the app id until the manifest's name is known";
    content->show();
    ASSERT_TRUE(waitUntil([&] { return content->windowTitle() == "Weather"; }));
    EXPECT_EQ(findReachable(content, "sheet.done", true), nullptr);
    QKeyEvent esc2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(content, &esc2);
    EXPECT_TRUE(content->isVisible());
    content->close();
}

std::vector<std::string> setsOf(FakeSettingsClient &c) {
    std::vector<std::string> out;
    for (const auto &s : c.sent())
        if (s.action == "settings.set")
            out.push_back(s.envelope);
    return out;
}

TEST_F(Sheet, ColoursAndSlidersWriteTheirTexts) {
    AppSettingsSheet *s = openSheet();
    client->clear();
    ASSERT_TRUE(reachFill(s, "sheet.settings.accent", "#10B981", true));
    ASSERT_TRUE(reachFill(s, "sheet.settings.zoom", "2.6", true));
    ASSERT_TRUE(client->waitFor([](const auto &sent) { return sent.size() >= 2; }));
    EXPECT_EQ(setsOf(*client),
              (std::vector<std::string>{R"({"id":"set","action":"settings.set","params":{"key":"accent","value":"#10b981"}})",
                                        R"({"id":"set","action":"settings.set","params":{"key":"zoom","value":"3"}})"}));
    ASSERT_TRUE(reachTap(s, "sheet.settings.accent.reset", true));
    ASSERT_TRUE(client->waitFor([](const auto &sent) { return sent.size() >= 3; }));
    EXPECT_EQ(setsOf(*client).back(), R"({"id":"set","action":"settings.set","params":{"key":"accent","value":"#3b82f6"}})");
    EXPECT_EQ(findReachable(s, "sheet.settings.accent.reset", true), nullptr) << "at the default, no reset";
    EXPECT_FALSE(reachFill(s, "sheet.settings.accent", "#abc", true)) << "not a colour";
    s->close();
}

TEST_F(Sheet, AnAccountConnectsByTheDeviceCode) {
    std::vector<std::string> opened;
    // The poll's pause lasts until the test has looked at the row.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    struct Release {
        std::promise<void> &p;
        bool done = false;
        void now() {
            if (!std::exchange(done, true))
                p.set_value();
        }
        ~Release() { now(); } // a failed check still lets the pool's worker end
    } release{go};
    setOAuthRowPlatform([&](const std::string &url) { opened.push_back(url); }, [released](double) { released.wait(); });
    client->data("oauth.status", R"({"connected":false})");
    client->data("oauth.authorize", R"({"user_code":"WDJB-MJHT","verification_uri":"https://verify.test/d",)"
                                    R"("expires_in":900,"interval":5})");
    client->data("oauth.poll", R"({"status":"pending"})");
    AppSettingsSheet *s = openSheet();
    ASSERT_TRUE(reachTap(s, "sheet.auth.gh.connect", true));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *l : s->findChildren<QLabel *>())
            if (l->text() == "Code: WDJB-MJHT" && l->isVisible())
                return true;
        return false;
    }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://verify.test/d"});
    // While it polls, Connect reads Connecting… and cannot be pressed again.
    auto *connect = s->findChild<QPushButton *>("sheet.auth.gh.connect");
    ASSERT_NE(connect, nullptr);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(connect->text(), "Connecting…");
    client->data("oauth.poll", R"({"status":"connected"})");
    release.now();
    ASSERT_TRUE(waitUntil([&] { return findReachable(s, "sheet.auth.gh.disconnect", true) != nullptr; }));
    setOAuthRowPlatform({}, {});
    s->close();
}

TEST(SettingsWindow, NothingWithoutAnAppOrAClient) {
    testing::testApp();
    std::vector<std::string> asked;
    TovraSettingsWindowSources none{[&](const std::string &app, const std::string &scope) {
                                        asked.push_back(scope + "/" + app);
                                        return std::shared_ptr<TovraClient>();
                                    },
                                    {}};
    for (const char *key : {"", "default\x01wx"}) {
        std::unique_ptr<QWidget> w(makeTovraSettingsWindow(key, none));
        EXPECT_EQ(w->size(), QSize(1, 1)) << key;
        EXPECT_EQ(qobject_cast<TovraSettingsWindowContent *>(w.get()), nullptr);
    }
    EXPECT_EQ(asked, std::vector<std::string>{"default/wx"}) << "an empty key asks for no client";
    TovraEntry e;
    e.id = "wx";
    e.name = "Weather";
    EXPECT_EQ(tovraSettingsDisplayName("wx", {e}), "Weather");
    EXPECT_EQ(tovraSettingsDisplayName("dev", {e}), "dev");
}

} // namespace
} // namespace tovra::host
