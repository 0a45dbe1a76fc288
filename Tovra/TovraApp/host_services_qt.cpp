#include "Tovra/TovraApp/host_services_qt.h"

#include "Tovra/TovraApp/platform_shims_qt.h"

#include "Tovra/InstallDialog/install_dialog_qt.h"
#include "Tovra/Launcher/xcb_grabs_qt.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Services/dbus_notifications_qt.h"
#include "core/tovra.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <thread>

namespace tovra::host {

namespace {

class SettingsPreferences : public PreferenceStore {
public:
    explicit SettingsPreferences(QSettings *s) : s_(s) {}
    std::optional<std::string> read(const std::string &key) override {
        QString k = QString::fromStdString(key);
        if (!s_ || !s_->contains(k))
            return std::nullopt;
        return s_->value(k).toString().toStdString();
    }
    void write(const std::string &key, int64_t value) override {
        if (s_)
            s_->setValue(QString::fromStdString(key), qlonglong(value));
    }
    void remove(const std::string &key) override {
        if (s_)
            s_->remove(QString::fromStdString(key));
    }

private:
    QSettings *s_;
};

PreferenceStore *hotkeyStore = nullptr;

bool testNotify() {
    QByteArray v = qgetenv("TOVRA_TEST_NOTIFY");
    return !v.isEmpty() && v != "0";
}

} // namespace

void installHostServices(HostServicesSetup setup) {

    // Notifications: the desktop's service, or kept in memory for tests.
    TovraNotifications::Config nc = TovraNotifications::defaultConfig();
    std::shared_ptr<DbusNotificationService> dbus;
    if (!testNotify()) {
        dbus = std::make_shared<DbusNotificationService>();
        nc.service = dbus;
    }
    nc.openers.desktop = [](const std::string &url) {
        postToMain([url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
    };
    nc.openers.tovra = [](const std::string &appId) { postOpenTovra(appId); };
    auto notifications = std::make_shared<TovraNotifications>(nc);
    if (dbus)
        dbus->setTarget(notifications);
    TovraNotifications::installShared(notifications);
    notifications->start();
    // The permission question waits for the bus; start-up does not.
    std::thread([notifications] {
        hostLog(std::string("Notifications: auth granted=") + (notifications->requestPermission() ? "true" : "false"));
    }).detach();

    InstallConfirmController::shared().setDialogs(std::make_shared<QtInstallDialogs>());
    // After the loop no dialog shows: a confirmation still waiting declines, so its core
    // thread is not left waiting for ever.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { InstallConfirmController::shared().mainLoopEnded(); });

    // One grab registry for the launcher and the hotkey plugin; none on Wayland or offscreen.
    static std::shared_ptr<XcbGrabBackend> grabs = XcbGrabBackend::create();
    GrabRegistry::shared().setBackend(grabs);
    static TovraPlatformShims shims{};
    shims.hotkey_register = pluginHotkeyRegister;
    shims.hotkey_unregister = pluginHotkeyUnregister;
    fillClipboardAndPanelShims(shims);
    tovra_set_platform_shims(&shims);

    LauncherPanel::shared().setSource(std::move(setup.launcher));
    static SettingsPreferences prefs(setup.settings);
    hotkeyStore = &prefs;
    GlobalHotkey::shared().setOnFire([] { LauncherPanel::shared().toggle(); });
    GlobalHotkey::shared().registerHotkey(HotkeyPreference::read(prefs));
    // A recorded or cleared shortcut is registered at once.
    NotificationCenter::shared().observe(kHotkeyChanged, [](const Notification &) {
        GlobalHotkey::shared().registerHotkey(HotkeyPreference::read(prefs));
    });
    HotkeyPreference::setChangedHandler(
        [] { NotificationCenter::shared().post({std::string(kHotkeyChanged), nullptr, ""}); });
}

PreferenceStore *hotkeyPreferenceStore() { return hotkeyStore; }

} // namespace tovra::host
