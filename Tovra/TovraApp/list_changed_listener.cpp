#include "Tovra/TovraApp/list_changed_listener.h"

#include <QDBusConnection>

namespace tovra::host {

bool ListChangedListener::listen() {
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
    if (onChanged_)
        onChanged_();
}

} // namespace tovra::host
