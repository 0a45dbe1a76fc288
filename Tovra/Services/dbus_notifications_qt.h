// Notifications shown by the desktop's notification service (org.freedesktop.Notifications on
// the session bus) through Qt D-Bus: Notify for a shown one, GetServerInformation for whether
// anyone answers, and the service's ActionInvoked ("default" for a click) and
// NotificationClosed signals back to the schedule, taken only from the unique bus name that
// answered the last Notify. Calls may come from any thread; the signals arrive on the thread
// that made the object (the main thread).
#pragma once

#include "Tovra/Services/notifications.h"

#include <QDBusConnection>
#include <QObject>

#include <atomic>
#include <memory>

namespace tovra::host {

// A body as a service that reads markup shows it character for character: "&", "<" and ">"
// written as their entities.
QString escapeBodyMarkup(const QString &body);

class DbusNotificationService : public QObject, public NotificationService {
    Q_OBJECT
public:
    // The schedule that clicks and closes are reported to; set once it exists.
    explicit DbusNotificationService(QDBusConnection bus = QDBusConnection::sessionBus());
    void setTarget(std::weak_ptr<TovraNotifications> target);

    std::optional<uint32_t> show(const Shown &n) override;
    bool answers() override;

private slots:
    void onActionInvoked(uint id, const QString &key);
    void onClosed(uint id, uint reason);

private:
    void listenTo(const QString &owner);

    QDBusConnection bus_;
    std::mutex m_;
    QString owner_; // the unique bus name whose signals are taken
    std::weak_ptr<TovraNotifications> target_;
};

} // namespace tovra::host
