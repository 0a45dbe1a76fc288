#include "Tovra/TovraApp/shell_platform.h"

#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Shell/activation_policy.h"
#include "Tovra/Shell/l10n.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace tovra::host {

namespace {

// Remembers the window shown last, which promote() brings forward, and tells the policy
// when a window is about to close.
class WindowWatcher final : public QObject {
public:
    QPointer<QWidget> lastShown;

    bool eventFilter(QObject *obj, QEvent *ev) override {
        if (ev->type() != QEvent::Show && ev->type() != QEvent::Close)
            return false;
        auto *w = qobject_cast<QWidget *>(obj);
        if (w == nullptr || !w->isWindow())
            return false;
        if (ev->type() == QEvent::Show)
            lastShown = w;
        else
            ActivationPolicyManager::shared().windowWillClose();
        return false;
    }
};

std::vector<PolicyWindow> topLevelWindows() {
    std::vector<PolicyWindow> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        Qt::WindowType type = w->windowType();
        bool panel = type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen;
        bool regular = type == Qt::Window || type == Qt::Dialog;
        out.push_back({w->isVisible(), panel, w->metaObject()->className(),
                       regular && !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
                           !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus)});
    }
    return out;
}

} // namespace

QString settingsPath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QString::fromLocal8Bit(qgetenv("HOME")) + "/.config";
    return base + "/tovra/tovra.conf";
}

std::string resourcesDir() {
    if (const char *d = std::getenv("TOVRA_RESOURCES_DIR"); d && d[0])
        return d;
    return QCoreApplication::applicationDirPath().toStdString() + "/resources";
}

void installLocalisation() {
    L10nPlatform p;
    QString path = settingsPath();
    // A settings object per call: QSettings is reentrant, not shared between threads.
    p.storedPreference = [path]() -> std::optional<std::string> {
        QVariant v = QSettings(path, QSettings::IniFormat).value(QString::fromUtf8(L10n::kPreferenceKey));
        if (!v.isValid())
            return std::nullopt;
        return v.toString().toStdString();
    };
    p.storePreference = [path](const std::string &raw) {
        QSettings(path, QSettings::IniFormat).setValue(QString::fromUtf8(L10n::kPreferenceKey), QString::fromStdString(raw));
    };
    p.systemLanguage = [] {
        QString name = QLocale::system().name(); // "fr_FR", "C"
        return name == "C" ? std::string() : name.section('_', 0, 0).toStdString();
    };
    // The toolkit's own texts and formats follow the default locale.
    p.setProcessLanguages = [](const std::vector<std::string> &langs) {
        if (langs.empty())
            QLocale::setDefault(QLocale::system());
        else
            QLocale::setDefault(QLocale(QString::fromStdString(langs.front()).replace('-', '_')));
    };
    p.tablesDir = resourcesDir();
    L10n::configure(std::move(p));
    L10n::syncProcessLanguage();
}

void installMainQueueAndPolicy() {
    setMainPoster([](std::function<void()> task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
    // The loop is ending: work posted from now on (a background list, a late notice) is
    // dropped instead of reaching an application object on its way out.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { setMainPoster([](std::function<void()>) {}); });
    static WindowWatcher watcher;
    qApp->installEventFilter(&watcher);
    ActivationPlatform platform;
    platform.activate = [] {
        // One turn later, so a window shown right after promote() is the one brought forward.
        QTimer::singleShot(0, qApp, [] {
            if (QWidget *w = watcher.lastShown; w && w->isVisible()) {
                w->raise();
                w->activateWindow();
            }
        });
    };
    platform.windows = topLevelWindows;
    platform.later = [](std::function<void()> task) { QTimer::singleShot(0, qApp, std::move(task)); };
    ActivationPolicyManager &policy = ActivationPolicyManager::shared();
    policy.setPlatform(std::move(platform));
    policy.setPolicy(ActivationPolicy::accessory);
    policy.install();
}

} // namespace tovra::host
