#include "Tovra/AppSettingsSheet/form_platform_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace tovra::host {

FormPlatform qtFormPlatform() {
    FormPlatform p;
    p.background = [](std::function<void()> fn) { QThreadPool::globalInstance()->start(std::move(fn)); };
    p.toMain = [](std::function<void()> fn) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
    };
    p.after = [](double seconds, std::function<void()> fn) -> std::function<void()> {
        auto cancelled = std::make_shared<bool>(false);
        // Owned by the application: the run still happens after its view has gone.
        QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), [cancelled, fn = std::move(fn)] {
            if (!*cancelled)
                fn();
        });
        return [cancelled] { *cancelled = true; };
    };
    return p;
}

} // namespace tovra::host
