// The host program: a menu-bar program that runs the user runtime in its own process, installs
// the packages shipped with it and lists the tovras in its tray menu. The logic lives in
// Tovra/Runtime and Tovra/Shell; this file only wires it to Qt.
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/watchdog.h"
#include "Tovra/Shell/app_delegate.h"
#include "Tovra/Shell/tray_menu_model.h"
#include "Tovra/TovraApp/list_changed_listener.h"
#include "Tovra/TovraApp/shell_platform.h"
#include "Tovra/TovraApp/tray_view.h"
#include "Tovra/TovraWindow/windowing_qt.h"

#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>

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

// SIGINT and SIGTERM quit as the menu's quit does.
void quitOnSignals(QApplication &app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
}

void startWatchdog() {
    // Lives as long as the process, as its thread does.
    static MainThreadWatchdog watchdog(
        {monotonicSeconds,
         [](std::function<void()> ping) { QMetaObject::invokeMethod(qApp, std::move(ping), Qt::QueuedConnection); },
         [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }});
    watchdog.start();
}

void startUserRuntime(RuntimeSupervisor &supervisor) {
    supervisor.ensureUserRuntime();
    LocalRuntime &runtime = LocalRuntime::shared();
    std::printf("tovra %s: user runtime on %s\n", tovra_version(), runtime.dataDir().c_str());
    if (runtime.serving())
        std::printf("tovra: socket %s (Ctrl-C stops it)\n", runtime.socketPath().c_str());
    std::fflush(stdout);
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

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);

    // First phase: the interface language, then the menu-bar policy.
    installLocalisation();
    installMainQueueAndPolicy();

    // Second phase.
    startWatchdog();
    RuntimeSupervisor &supervisor = RuntimeSupervisor::shared();
    AppDelegate delegate({[&supervisor] { startUserRuntime(supervisor); }, [&supervisor] { return supervisor.userClient(); },
                          [&supervisor] { return supervisor.userDataDir(); }});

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

    // The windows: the registry, the scene, the window verbs and the shell's openers.
    HostWindowing &windowing = HostWindowing::install(supervisor);

    TrayView tray(delegate, mru, tovra_version(), resourcesDir() + "/tray-icon.svg", !noDisplay);
    delegate.setOnChange([&tray] { tray.rebuild(); });
    ListChangedListener listChanged([&delegate] { delegate.reloadTovras(); });
    delegate.didFinishLaunching(resourcesDir() + "/tovras/system", [&listChanged] { return listChanged.listen(); });

    // A tovra's navigator or a tovra:// link opens that tovra's window.
    setOpenTovraHandler([&](const std::string &id) {
        mru.record(id);
        windowing.registry().openWindow(id, "default");
    });
    // The saved windows reopen (or the first-run window opens) on a later turn.
    windowing.scheduleStartWindows();

    int status = app.exec();
    supervisor.reapAll();
    std::printf("tovra: stopped\n");
    std::fflush(stdout);
    return status;
}
