#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/test_session.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Services/dbus_notifications_qt.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <mutex>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::waitUntil;

// A notification service of the test's own, on its own connection and thread.
class FakeNotifyService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override {
        if (m.member() == "GetServerInformation") {
            c.send(m.createReply(QVariantList{"fake", "tovra-tests", "1", "1.2"}));
            return true;
        }
        if (m.member() == "GetCapabilities") {
            std::lock_guard lock(mu);
            c.send(m.createReply(QVariantList{caps}));
            return true;
        }
        if (m.member() == "Notify" && m.arguments().size() == 8) {
            std::lock_guard lock(mu);
            titles.push_back(m.arguments()[3].toString().toStdString());
            bodies.push_back(m.arguments()[4].toString().toStdString());
            actions.push_back(m.arguments()[5].toStringList().join(",").toStdString());
            c.send(m.createReply(QVariantList{uint(100 + titles.size())}));
            return true;
        }
        return false;
    }
    QString introspect(const QString &) const override { return {}; }
    std::mutex mu;
    std::vector<std::string> titles, bodies, actions;
    QStringList caps{"body", "actions"};
};

// On a bus of the test's own, where the service is the test's stand-in: what each call carries,
// and which signals count.
TEST(DbusNotifications, ShowsThroughTheServiceAndOpensTheClickedLink) {
    testing::testApp();
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    QString address = QString::fromStdString(bus.address);
    LogCapture log;
    auto service = std::make_shared<DbusNotificationService>(QDBusConnection::connectToBus(address, "tovra"));
    EXPECT_FALSE(service->answers()) << "nobody owns the name yet";

    QThread thread;
    thread.start();
    QDBusConnection fake = QDBusConnection::connectToBus(address, "fake-notify");
    ASSERT_TRUE(fake.isConnected());
    FakeNotifyService obj;
    obj.moveToThread(&thread);
    ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/Notifications", &obj));
    ASSERT_TRUE(fake.registerService("org.freedesktop.Notifications"));

    std::vector<std::string> opened;
    TovraNotifications::Config c;
    c.service = service;
    c.openers.desktop = [&](const std::string &u) { opened.push_back(u); };
    auto notes = std::make_shared<TovraNotifications>(c);
    service->setTarget(notes);
    EXPECT_EQ(notes->status(), "granted");
    notes->post("com.x", "Hello", "body", std::string("https://example.com/x"), std::string("n"), std::nullopt,
                std::nullopt, {{"later", "Later", std::string("mailto:a@example.com")}});
    EXPECT_TRUE(log.has("Notifications: delivered id=com.x.n"));
    {
        std::lock_guard lock(obj.mu);
        ASSERT_EQ(obj.titles, std::vector<std::string>{"Hello"});
        EXPECT_EQ(obj.actions[0], "default,,later,Later");
        obj.caps << "body-markup";
    }
    // Where the service reads markup in a body, the tovra's body arrives escaped: its tags show
    // as characters, never as a link or a picture read from disk.
    notes->post("com.x", "<b>T</b>", "<a href=\"https://x.test\">go</a> <img src=\"file:///etc/x.png\"/> & &amp;",
                std::nullopt, std::string("m"), std::nullopt, std::nullopt, {});
    {
        std::lock_guard lock(obj.mu);
        ASSERT_EQ(obj.bodies.size(), 2u);
        EXPECT_EQ(obj.bodies[0], "body") << "a service without markup gets the body as it is";
        EXPECT_EQ(obj.bodies[1], "&lt;a href=\"https://x.test\"&gt;go&lt;/a&gt; &lt;img src=\"file:///etc/x.png\"/&gt; "
                                 "&amp; &amp;amp;");
        EXPECT_EQ(obj.titles[1], "<b>T</b>") << "a title is plain text to the service";
    }
    // Another process on the bus cannot click for the service.
    {
        QDBusConnection other = QDBusConnection::connectToBus(address, "other");
        QDBusMessage sig = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                      "org.freedesktop.Notifications", "ActionInvoked");
        sig << uint(101) << QString("default");
        other.send(sig);
        QDBusConnection::disconnectFromBus("other");
    }
    for (const char *key : {"default", "later"}) {
        QDBusMessage sig = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                      "org.freedesktop.Notifications", "ActionInvoked");
        sig << uint(101) << QString(key);
        fake.send(sig);
    }
    EXPECT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/x", "mailto:a@example.com"}));

    fake.unregisterService("org.freedesktop.Notifications");
    fake.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notify");
    thread.quit();
    thread.wait();
    EXPECT_EQ(notes->status(), "denied");
    service.reset();
    notes.reset();
    QDBusConnection::disconnectFromBus("tovra");
}

// The desktop's own notification server from Debian (dunst, in the session of
// scripts/test-session.sh, on its display): a note is shown there, and a left click on it
// (xdotool's, on the server's window) opens the note's link.
TEST(DbusNotifications, ARealServerShowsTheNoteAndItsClickOpensTheLink) {
    if (std::string missing = testing::testSessionMissing(); !missing.empty())
        FAIL() << missing;
    testing::testApp();
    LogCapture log;
    auto service = std::make_shared<DbusNotificationService>();
    ASSERT_TRUE(service->answers()) << "no notification server on the session bus";
    QDBusMessage info = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetServerInformation"));
    ASSERT_EQ(info.type(), QDBusMessage::ReplyMessage) << info.errorMessage().toStdString();
    EXPECT_EQ(info.arguments().value(0).toString(), "dunst");

    std::vector<std::string> opened;
    TovraNotifications::Config c;
    c.service = service;
    c.openers.desktop = [&](const std::string &u) { opened.push_back(u); };
    auto notes = std::make_shared<TovraNotifications>(c);
    service->setTarget(notes);
    EXPECT_EQ(notes->status(), "granted");
    std::string title = "Hello " + std::to_string(::getpid());
    notes->post("com.x", title, "body", std::string("https://example.com/real"), std::string("r"), std::nullopt,
                std::nullopt, {});
    EXPECT_TRUE(log.has("Notifications: delivered id=com.x.r"));

    // The server's window with the note: clicked where its text is.
    std::string window;
    ASSERT_TRUE(waitUntil([&] {
        FILE *f = ::popen("xdotool search --onlyvisible --class Dunst 2>/dev/null", "r");
        char buf[64] = {};
        window = f && std::fgets(buf, sizeof buf, f) ? std::string(buf) : std::string();
        if (f)
            ::pclose(f);
        return !window.empty();
    }, 20000)) << "dunst showed no window";
    window.erase(window.find_last_not_of("\n") + 1);
    EXPECT_EQ(testing::runCommand({"xdotool", "mousemove", "--window", window, "20", "10", "click", "1"}), 0);
    EXPECT_TRUE(waitUntil([&] { return !opened.empty(); }, 20000)) << "the click opened nothing";
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/real"});
    service->setTarget({});
}

} // namespace
} // namespace tovra::host
