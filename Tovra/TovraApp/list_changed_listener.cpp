#include "Tovra/TovraApp/list_changed_listener.h"

#include "Tovra/Runtime/local_runtime.h"

#include <QDBusConnection>
#include <QTimer>

namespace tovra::host {

ListChangedListener::~ListChangedListener() {
    if (hearsRuntime_)
        hearsRuntime_ = true;
    LocalRuntime::shared().onPackagesChanged(nullptr);
}

bool ListChangedListener::listen() {
    // The runtime's own thread: the news hops to this object's thread.
    hearsRuntime_ = true;
    LocalRuntime::shared().onPackagesChanged(
        [this] { QMetaObject::invokeMethod(this, [this] { changed(); }, Qt::QueuedConnection); });
    // The core broadcasts only where a session bus address is set; without one, neither side
    // tries to start a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    return bus.connect(QString(), "/dev/tovra/app/tovra", "dev.tovra.app.tovra", "changed", this, SLOT(changed()));
}

void ListChangedListener::changed() {
    // Signals that arrive before the reload runs are answered by that one reload: a burst
    // (a registry update, or a peer flooding the bus) costs one list request, not one each.
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        if (onChanged_)
            onChanged_();
    });
}

} // namespace tovra::host
