// The host program: a menu-bar program that runs the user runtime in its own process, installs
// the packages shipped with it and lists the tovras in its tray menu. The logic lives in
// Tovra/Runtime and Tovra/Shell; this file only wires it to Qt.
#ifdef TOVRA_HAS_WEB
#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "Tovra/WebView/web_windows.h"
#endif
#include "Tovra/Onboarding/tovra_bootstrap.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/instance_lock.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/watchdog.h"
#include "Tovra/Shell/app_delegate.h"
#include "Tovra/Shell/tray_menu_model.h"
#include "Tovra/TovraApp/automation_provider_qt.h"
#include "Tovra/TovraApp/host_services_qt.h"
#include "Tovra/TovraApp/host_settings_windows.h"
#include "Tovra/TovraApp/list_changed_listener.h"
#include "Tovra/TovraApp/shell_platform.h"
#include "Tovra/TovraApp/tray_view.h"
#include "Tovra/TovraApp/window_census_qt.h"
#include "Tovra/StoreView/store_view_qt.h"
#include "Tovra/TovraWindow/windowing_qt.h"
#include "TovraNativeRuntime/components/common/registry.h"
#include "Tovra/TovraWindow/work_queues.h"

#include <QApplication>
#include <QEvent>
#include <QDesktopServices>
#include <QSettings>
#include <QSocketNotifier>

#include <chrono>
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

// Once a quit is asked for (the menu's, a signal's), the program ends within this time whatever
// a page or a wait is doing: what is left of the teardown then is what a kill would skip.
constexpr auto kQuitDeadline = std::chrono::milliseconds(4500);

class QuitDeadline final : public QObject {
public:
    explicit QuitDeadline(QObject *app) : QObject(app) { app->installEventFilter(this); }
    bool eventFilter(QObject *obj, QEvent *ev) override {
        if (obj == QCoreApplication::instance() && ev->type() == QEvent::Quit && !armed_) {
            armed_ = true;
            std::thread([] {
                std::this_thread::sleep_for(kQuitDeadline);
                static const char line[] = "tovra: the quit took too long; ending now\n";
                [[maybe_unused]] ssize_t n = ::write(2, line, sizeof line - 1);
                ::_exit(0);
            }).detach();
        }
        return false;
    }

private:
    bool armed_ = false;
};

// SIGINT and SIGTERM quit as the menu's quit does.
void quitOnSignals(QApplication &app) {
    new QuitDeadline(&app);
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
    useSystemLog();
    // One program per data directory: a second start leaves it to the first.
    const std::string dataDir = LocalRuntime::dataDirFromEnvironment();
    if (DataDirClaim claim = claimDataDir(dataDir); claim.mustLeave()) {
        std::fprintf(stderr, "%s\n", claim.refusal(dataDir).c_str());
        return 0;
    }
    // A socket that answers there belongs to a live runtime of some other kind: clients would
    // reach that one, not this one.
    if (const std::string socket = dataDir + "/tovra.sock"; socketAnswers(socket)) {
        std::fprintf(stderr, "tovra: another runtime serves %s; this one leaves it to that one\n", socket.c_str());
        return 0;
    }
    // Something else at the socket's path would leave every client without this runtime.
    if (const std::string socket = dataDir + "/tovra.sock"; !notASocketAt(socket).empty()) {
        std::fprintf(stderr, "%s\n", socketPathRefusal(socket, notASocketAt(socket)).c_str());
        return 1;
    }
    bool noDisplay = unset("DISPLAY") && unset("WAYLAND_DISPLAY");
    if (noDisplay) {
        std::printf("tovra: no display (DISPLAY and WAYLAND_DISPLAY are unset): windows are drawn offscreen and "
                    "there is no tray\n");
        std::fflush(stdout);
        if (unset("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

#ifdef TOVRA_HAS_WEB
    // The "tovra" scheme exists only when registered before the application object.
    TovraWebView::registerScheme();
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);
    // Every native window, tray popover and menubar item draws through this one table.
    tovra::native::registerComponentViews();

    // First phase: the interface language, then the menu-bar policy.
    installLocalisation();
    installMainQueueAndPolicy();

    // Second phase.
    startWatchdog();
    RuntimeSupervisor &supervisor = RuntimeSupervisor::shared();
    // The windows and their host verbs are installed as soon as the runtime is up, before the
    // tray lists anything, so a client that sees the list never finds a host verb missing.
    auto installWindows = [&supervisor] {
        HostWindowing &windowing = HostWindowing::install(supervisor);
#ifdef TOVRA_HAS_WEB
        // Captures never land in the data directories.
        TovraAutomation::setForbiddenDirs(
            {supervisor.userDataDir(), QString::fromLocal8Bit(qgetenv("HOME")).toStdString() + "/.tovra"});
        installCaptureVerbs();
        installWebRenderer(windowing.registry());
        installAutomationProvider();
        installWindowCensusVerb();
#endif
    };
    AppDelegate delegate({[&supervisor, &installWindows] {
                              startUserRuntime(supervisor);
                              installWindows();
                          },
                          [&supervisor] { return supervisor.userClient(); },
                          [&supervisor] { return supervisor.userDataDir(); }, globalAsync});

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

    TrayView tray(delegate, mru, tovra_version(), resourcesDir(), !noDisplay);
    delegate.setOnChange([&tray] {
        tray.rebuild();
        tovra::store::StoreView::installedListChanged();
    });
    // The store window reads and acts through the user runtime; after its own action the shell
    // reloads the installed list, and tovras open through the registry in the scope "default".
    TovraWindowScene::setNamedContent("store", [&supervisor, &delegate](const std::string &) -> QWidget * {
        tovra::store::StoreViewPlatform p;
        p.catalog.userClient = [&supervisor] { return supervisor.userClient(); };
        p.catalog.installedChanged = [&delegate] { delegate.packagesChangedByHost(); };
        p.installed = [&delegate] { return delegate.tovras(); };
        p.openEntry = [&supervisor](const TovraEntry &e) { HostWindowing::install(supervisor).openEntry(e); };
        p.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
        return new tovra::store::StoreView(std::move(p));
    });
    ListChangedListener listChanged([&delegate] { delegate.reloadTovras(); });
    delegate.didFinishLaunching(TovraBootstrap::systemTovrasDir(resourcesDir()).value_or(""),
                                [&listChanged] { return listChanged.listen(); });

    // The host services: notifications, install dialogs, global keys and the launcher; then
    // the open-tovra event (of a tovra's navigator, a notification link and the launcher),
    // which opens the tovra as the tray's button does.
    installHostServices({&settings,
                         {[&delegate] { return delegate.runtimeReady(); }, [&delegate] { return delegate.tovras(); },
                          [&mru]() -> const TovraMRU & { return mru; },
                          [](const std::string &id) { postOpenTovra(id); }}});
    installHostSettingsWindows({[&supervisor] { return supervisor.userClient(); },
                                [&delegate] { return delegate.runtimeReady(); }, hotkeyPreferenceStore()});
    NotificationCenter::shared().observe(kOpenTovra, [&tray](const Notification &n) {
        if (auto id = openTovraId(n.userInfoJson)) {
            hostLog("[navigator] open " + *id);
            tray.openTovra(*id);
        }
    });
    // The saved windows (or the first-run window).
    HostWindowing::install(supervisor).setInstalledTovras([&delegate] { return delegate.tovras(); });
    HostWindowing::install(supervisor).setInstalledListKnown([&delegate] { return delegate.listAnswered(); });
    delegate.whenListed([&supervisor] { HostWindowing::install(supervisor).scheduleStartWindows(); });

    int status = app.exec();
    supervisor.reapAll();
    if (LocalRuntime *runtime = LocalRuntime::ifMade())
        runtime->stopServing();
    std::printf("tovra: stopped\n");
    std::fflush(stdout);
    return status;
}
