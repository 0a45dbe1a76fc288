// The host program: a menu-bar program that runs the user runtime in its own process, installs
// the packages shipped with it and lists the tovras in its tray menu. The logic lives in
// Tovra/Runtime and Tovra/Shell; this file only draws it with Qt.
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/watchdog.h"
#include "Tovra/Shell/bundled_install.h"
#include "Tovra/Shell/tray_menu_model.h"
#include "Tovra/TovraApp/host_services_qt.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QSocketNotifier>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tovra::host;

namespace {

int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

bool unset(const char *name) {
    const char *v = std::getenv(name);
    return v == nullptr || v[0] == '\0';
}

std::string resourcesDir() {
    if (const char *d = std::getenv("TOVRA_RESOURCES_DIR"); d && d[0])
        return d;
    return QCoreApplication::applicationDirPath().toStdString() + "/resources";
}

// $XDG_CONFIG_HOME/tovra/tovra.conf (~/.config when unset).
QString settingsPath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QString::fromLocal8Bit(qgetenv("HOME")) + "/.config";
    return base + "/tovra/tovra.conf";
}

void fillMenu(QMenu &menu, const std::vector<MenuItem> &items, const std::function<void(const std::string &)> &open) {
    for (const MenuItem &item : items) {
        QString title = QString::fromStdString(item.title);
        switch (item.kind) {
        case MenuItem::Kind::separator: menu.addSeparator(); break;
        case MenuItem::Kind::text:
        case MenuItem::Kind::warning: menu.addAction(title)->setEnabled(false); break;
        case MenuItem::Kind::submenu: fillMenu(*menu.addMenu(title), item.children, open); break;
        case MenuItem::Kind::tovra: {
            QAction *a = menu.addAction(title);
            if (!item.shortcut.empty())
                a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
            std::string id = item.appId;
            QObject::connect(a, &QAction::triggered, [open, id] { open(id); });
            break;
        }
        case MenuItem::Kind::browse:
        case MenuItem::Kind::settings: {
            // The store and settings windows come with the windows of their own.
            QAction *a = menu.addAction(title);
            if (!item.shortcut.empty())
                a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
            break;
        }
        case MenuItem::Kind::quit: {
            QAction *a = menu.addAction(title, qApp, &QCoreApplication::quit);
            a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    markMainThread();
    bool noDisplay = unset("DISPLAY") && unset("WAYLAND_DISPLAY");
    if (noDisplay) {
        std::printf("tovra: no display (DISPLAY and WAYLAND_DISPLAY are unset): windows are drawn offscreen and "
                    "there is no tray\n");
        std::fflush(stdout);
        if (unset("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (const char *loc = std::getenv("TOVRA_LOCALE"); loc && loc[0])
        QLocale::setDefault(QLocale(QString::fromUtf8(loc)));

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGINT and SIGTERM quit as the menu's quit does.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    // Lives as long as the process, as its thread does.
    static MainThreadWatchdog watchdog(
        {monotonicSeconds,
         [](std::function<void()> ping) { QMetaObject::invokeMethod(qApp, std::move(ping), Qt::QueuedConnection); },
         [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }});
    watchdog.start();

    RuntimeSupervisor &supervisor = RuntimeSupervisor::shared();
    supervisor.ensureUserRuntime();
    LocalRuntime &runtime = LocalRuntime::shared();
    std::printf("tovra %s: user runtime on %s\n", tovra_version(), runtime.dataDir().c_str());
    if (runtime.serving())
        std::printf("tovra: socket %s (Ctrl-C stops it)\n", runtime.socketPath().c_str());
    std::fflush(stdout);

    std::shared_ptr<TovraClient> client = supervisor.userClient();
    installBundledTovras(client.get(), supervisor.userDataDir(), resourcesDir() + "/tovras/system");
    std::vector<TovraEntry> tovras = listTovras(client.get());

    QSettings settings(settingsPath(), QSettings::IniFormat);
    std::vector<std::string> recent;
    for (const QString &id : settings.value("tovraMRU").toStringList())
        recent.push_back(id.toStdString());
    TovraMRU mru(recent, [&settings](const std::vector<std::string> &order) {
        QStringList list;
        for (const auto &id : order)
            list << QString::fromStdString(id);
        settings.setValue("tovraMRU", list);
    });
    const std::string version = tovra_version();
    QMenu menu;
    std::vector<MenuItem> items;
    std::function<void()> rebuild;
    // A tovra button records the tovra as recently opened; its window opens through the
    // window registry once that exists.
    auto open = [&](const std::string &id) {
        mru.record(id);
        QTimer::singleShot(0, [&] { rebuild(); });
    };
    rebuild = [&] {
        items = buildTrayMenu(client != nullptr, tovras, mru, version);
        menu.clear();
        fillMenu(menu, items, open);
    };
    rebuild();
    // A tovra asked for by another tovra, a notification's link or the launcher: recorded as
    // recently opened; its window opens through the window registry once that exists.
    auto openTovra = [&](const std::string &id) {
        hostLog("[navigator] open " + id);
        open(id);
    };
    installHostServices({&settings,
                         {[&] { return client != nullptr; }, [&] { return tovras; },
                          [&]() -> const TovraMRU & { return mru; }, [](const std::string &id) { postOpenTovra(id); }},
                         openTovra});
    std::unique_ptr<QSystemTrayIcon> tray;
    if (!noDisplay && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = std::make_unique<QSystemTrayIcon>(QIcon(QString::fromStdString(resourcesDir() + "/tray-icon.svg")));
        tray->setContextMenu(&menu);
        tray->show();
    } else {
        std::string line = "[tray] no system tray; menu:";
        for (const MenuItem &item : items)
            if (!item.title.empty())
                line += " [" + item.title + "]";
        hostLog(line);
    }

    int status = app.exec();
    supervisor.reapAll();
    std::printf("tovra: stopped\n");
    std::fflush(stdout);
    return status;
}
