#include "TovraNativeRuntime/widgets/native_notifications.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tovra::native {

NativeNotifications &NativeNotifications::shared() {
    // Owned by the application object so that it lives on the GUI thread and ends with it.
    static NativeNotifications *one = [] {
        auto *n = new NativeNotifications(nullptr);
        n->moveToThread(QCoreApplication::instance()->thread());
        n->setParent(QCoreApplication::instance());
        return n;
    }();
    return *one;
}

void NativeNotifications::postHostReload(const QString &appId) {
    QMetaObject::invokeMethod(this, [this, appId] { emit hostReload(appId); }, Qt::QueuedConnection);
}

void NativeNotifications::postStateChanged(const QString &appId, const QString &path) {
    QMetaObject::invokeMethod(this, [this, appId, path] { emit stateChanged(appId, path); }, Qt::QueuedConnection);
}

void NativeNotifications::postPainted(const QString &appId) {
    QMetaObject::invokeMethod(this, [this, appId] { emit painted(appId); }, Qt::QueuedConnection);
}

void NativeNotifications::postDataInvalidated(const QString &subscriptionId, const QString &appId) {
    QMetaObject::invokeMethod(
        this, [this, subscriptionId, appId] { emit dataInvalidated(subscriptionId, appId); }, Qt::QueuedConnection);
}

} // namespace tovra::native
