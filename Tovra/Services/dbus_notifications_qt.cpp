#include "Tovra/Services/dbus_notifications_qt.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace tovra::host {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that is there answers at once; one that hangs must not hold a core thread long.
constexpr int kCallTimeoutMs = 5000;

// Whether the service reads markup in a body (its capability "body-markup"); a service that
// does not say is taken to.
bool readsBodyMarkup(QDBusConnection &bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return true;
    return reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
}
} // namespace

QString escapeBodyMarkup(const QString &body) {
    QString out;
    out.reserve(body.size());
    for (QChar c : body) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

DbusNotificationService::DbusNotificationService(QDBusConnection bus) : bus_(std::move(bus)) {}

void DbusNotificationService::listenTo(const QString &owner) {
    std::lock_guard lock(m_);
    if (owner.isEmpty() || owner == owner_)
        return;
    if (!owner_.isEmpty()) {
        bus_.disconnect(owner_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
        bus_.disconnect(owner_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onClosed(uint, uint)));
    }
    owner_ = owner;
    bus_.connect(owner_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(owner_, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DbusNotificationService::setTarget(std::weak_ptr<TovraNotifications> target) {
    std::lock_guard lock(m_);
    target_ = std::move(target);
}

std::optional<uint32_t> DbusNotificationService::show(const Shown &n) {
    if (!bus_.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    for (const auto &[key, label] : n.actions)
        actions << QString::fromStdString(key) << QString::fromStdString(label);
    // The body is the tovra's text: where the service reads markup, its characters are escaped
    // so they show as they are (no links, no pictures read from disk).
    QString body = QString::fromStdString(n.body);
    if (readsBodyMarkup(bus_))
        body = escapeBodyMarkup(body);
    call << QStringLiteral("Tovra") << uint(0) << QString() << QString::fromStdString(n.title) << body << actions << QVariantMap() << int(-1);
    QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    uint id = reply.arguments().first().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // Clicks are taken only from the process that showed the notification, whenever the
    // service started or was replaced.
    listenTo(reply.service());
    return id;
}

bool DbusNotificationService::answers() {
    if (!bus_.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DbusNotificationService::onActionInvoked(uint id, const QString &key) {
    std::shared_ptr<TovraNotifications> t;
    {
        std::lock_guard lock(m_);
        t = target_.lock();
    }
    if (t)
        t->actionInvoked(id, key.toStdString());
}

void DbusNotificationService::onClosed(uint id, uint) {
    std::shared_ptr<TovraNotifications> t;
    {
        std::lock_guard lock(m_);
        t = target_.lock();
    }
    if (t)
        t->closed(id);
}

} // namespace tovra::host
