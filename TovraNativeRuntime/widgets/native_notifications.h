// The renderer's four in-process notifications as one application-wide object. post* may be
// called on any thread; the signals are always delivered on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace tovra::native {

class NativeNotifications : public QObject {
    Q_OBJECT
public:
    // Created on first use; lives with the application object.
    static NativeNotifications &shared();

    // An empty appId reaches every window of every tovra.
    void postHostReload(const QString &appId);
    void postStateChanged(const QString &appId, const QString &path);
    void postPainted(const QString &appId);
    void postDataInvalidated(const QString &subscriptionId, const QString &appId);

signals:
    void hostReload(const QString &appId);
    void stateChanged(const QString &appId, const QString &path);
    void painted(const QString &appId);
    void dataInvalidated(const QString &subscriptionId, const QString &appId);

private:
    using QObject::QObject;
};

} // namespace tovra::native
