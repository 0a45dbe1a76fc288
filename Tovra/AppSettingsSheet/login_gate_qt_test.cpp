#include "Tovra/AppSettingsSheet/login_gate_qt.h"

#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"
#include "Tovra/Launcher/qt_test_app.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>

#include <filesystem>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::savePicture;
using testing::testApp;
using testing::waitUntil;

constexpr const char *kManifest = R"({"ok":true,"data":{"manifest":{"auth":{"groups":[
  {"help":"Weather needs your station's key and a GitHub account for alerts.","fields":[
    {"key":"station","label":"Station","placeholder":"e.g. OSL-1","required":true},
    {"key":"key","type":"secret","label":"API key","required":true},
    {"key":"metric","type":"bool","label":"Metric units"},
    {"key":"hue","type":"color","label":"Accent"},
    {"key":"gh","type":"oauth","provider":"github","label":"GitHub"}]}]}}}})";

TEST(AppLoginGate, NamedRowsAndConnectAskingForWhatIsMissing) {
    testApp();
    markMainThread();
    auto client = std::make_shared<FakeSettingsClient>();
    client->on("tovra.getManifest", [](const std::string &) { return std::optional<std::string>(kManifest); });
    client->data("settings.get", R"({"value":null})");
    client->data("secrets.list", R"({"keys":[]})");
    client->data("oauth.status", R"({"connected":false})");
    client->data("settings.set", R"({"ok":true})");
    client->data("secrets.set", R"({"ok":true})");
    int configured = 0;
    {
        AppLoginGate gate("wx", "Weather", client, [&] { ++configured; });
        gate.resize(560, 640);
        gate.show();
        ASSERT_TRUE(waitUntil([&] { return gate.findChild<QPushButton *>("gate.connect") != nullptr; }));
        for (const char *name : {"gate.station", "gate.key", "gate.metric", "gate.gh.connect"})
            EXPECT_NE(gate.findChild<QWidget *>(name), nullptr) << name;
        EXPECT_EQ(gate.findChild<QWidget *>("gate.hue.reset"), nullptr); // a colour is plain text here
        EXPECT_NE(qobject_cast<QLineEdit *>(gate.findChild<QWidget *>("gate.hue")), nullptr);
        EXPECT_EQ(qobject_cast<QLineEdit *>(gate.findChild<QWidget *>("gate.key"))->echoMode(), QLineEdit::Password);

        gate.findChild<QPushButton *>("gate.connect")->click();
        auto *error = gate.findChild<QLabel *>("gate.error");
        ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
        EXPECT_EQ(error->text(), "Please fill all required fields");
        EXPECT_TRUE(client->waitFor([](const auto &s) { return !s.empty(); }));
        QThreadPool::globalInstance()->waitForDone();
        for (const auto &s : client->sent())
            if (s.action == "settings.set") // nothing was stored: what the gate shows, the empty text
                EXPECT_NE(s.envelope.find(R"("value":""})"), std::string::npos) << s.envelope;
        gate.findChild<QLineEdit *>("gate.station")->setText("OSL-1");
        QCoreApplication::processEvents();
        savePicture(gate.grab(), "login_gate.png");
        QThreadPool::globalInstance()->waitForDone();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(client->mainThreadCalls(), 0);
}

} // namespace
} // namespace tovra::host
