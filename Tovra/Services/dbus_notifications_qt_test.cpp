#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Services/dbus_notifications_qt.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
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

// Run by host_qt_test.sh on a private session bus.
TEST(DbusNotifications, ShowsThroughTheServiceAndOpensTheClickedLink) {
    if (std::getenv("TOVRA_PRIVATE_BUS") == nullptr)
        GTEST_SKIP() << "needs a private session bus (host_qt_test.sh)";
    testing::testApp();
    LogCapture log;
    auto service = std::make_shared<DbusNotificationService>();
    EXPECT_FALSE(service->answers()) << "nobody owns the name yet";

    QThread thread;
    thread.start();
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notify");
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
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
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
}

} // namespace
} // namespace tovra::host
