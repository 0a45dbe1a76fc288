#include "Tovra/TovraApp/locale_aware.h"

#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Shell/l10n.h"

#include <QLocale>
#include <QPointer>

namespace tovra::host {

void observeLocaleChange(QObject *owner, std::function<void()> rebuild) {
    QPointer<QObject> alive(owner);
    uint64_t token = NotificationCenter::shared().observe(kLocaleChanged, [alive, rebuild = std::move(rebuild)](const Notification &) {
        if (alive)
            rebuild();
    });
    QObject::connect(owner, &QObject::destroyed, [token] { NotificationCenter::shared().remove(token); });
}

void localeAware(QWidget *widget) {
    auto apply = [widget] { widget->setLocale(QLocale(QString::fromStdString(L10n::effectiveLanguage()))); };
    apply();
    observeLocaleChange(widget, apply);
}

} // namespace tovra::host
