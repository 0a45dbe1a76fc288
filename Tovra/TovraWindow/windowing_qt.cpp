#include "Tovra/TovraWindow/windowing_qt.h"

#include "Tovra/AppSettingsSheet/app_settings_sheet_qt.h"
#include "Tovra/Onboarding/tovra_bootstrap.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/socket_client.h"
#include "Tovra/Shell/activation_policy.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/Shell/window_openers.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "Tovra/TovraWindow/native_apple_host.h"
#include "Tovra/TovraWindow/status_item_qt.h"
#include "Tovra/TovraWindow/window_verbs.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <sys/stat.h>

namespace tovra::host {

namespace {

using native::NativeNotifications;

QString q(const std::string &s) { return QString::fromStdString(s); }

class QtNotices final : public NativeNotices {
public:
    void dataInvalidated(const std::string &sub, const std::string &app) override {
        NativeNotifications::shared().postDataInvalidated(q(sub), q(app));
    }
    void stateChanged(const std::string &app, const std::string &path) override {
        NativeNotifications::shared().postStateChanged(q(app), q(path));
    }
    void hostReload(const std::string &app) override { NativeNotifications::shared().postHostReload(q(app)); }
};

// A quit (the tray's "Quit Tovra", a signal, the session ending) closes every window before the
// event loop ends; those closes are not the user's, so the saved frames stay for the next launch.
class QuitWatcher final : public QObject {
public:
    explicit QuitWatcher(QObject *app) : QObject(app) { app->installEventFilter(this); }
    bool eventFilter(QObject *obj, QEvent *ev) override {
        if (obj == QCoreApplication::instance() && ev->type() == QEvent::Quit)
            OpenWindowsStore::shared().holdForQuit();
        return false;
    }
};

// What the tray menu and the shell ask of the windows.
class Openers final : public WindowOpeners {
public:
    explicit Openers(HostWindowing &w) : w_(w) {}
    void openStore() override {
        ActivationPolicyManager::shared().promote();
        w_.scene().openNamed("store");
    }
    void openHostSettings() override {
        ActivationPolicyManager::shared().promote();
        w_.scene().openNamed("settings");
    }
    void openTovra(const TovraEntry &entry) override { w_.openEntry(entry); }
    void pushLocaleToMenubars() override { w_.registry().pushLocaleToMenubars(L10n::effectiveLanguage()); }

private:
    HostWindowing &w_;
};

} // namespace

HostWindowing &HostWindowing::install(RuntimeSupervisor &supervisor) {
    static HostWindowing *one = new HostWindowing(supervisor); // never destroyed
    return *one;
}

HostWindowing::HostWindowing(RuntimeSupervisor &supervisor) : supervisor_(supervisor) {
    QObject *app = QCoreApplication::instance();
    setMainQueue([app](Task t) { QMetaObject::invokeMethod(app, std::move(t), Qt::QueuedConnection); });
    setNativeNotices(std::make_shared<QtNotices>());

    RegistryPlatform p;
    p.userClient = [this] { return supervisor_.userClient(); };
    p.makeLocalClient = []() -> std::shared_ptr<TovraClient> { return LocalTovraClient::make(); };
    p.connect = [](const std::string &path, bool renderer) -> std::optional<RemoteConnection> {
        auto c = SocketTovraClient::connect(path, renderer ? rpc::Role::renderer : rpc::Role::normal);
        if (!c)
            return std::nullopt;
        std::weak_ptr<SocketTovraClient> weak = c;
        return RemoteConnection{c, [weak](std::function<void()> fn) {
                                    if (auto s = weak.lock())
                                        s->setOnDisconnect(std::move(fn));
                                }};
    };
    p.postOpenWindow = [this](const TovraWindowKey &key) {
        // As a notice: the scene opens the window on a later turn.
        QTimer::singleShot(0, [this, key] { scene_->openWindow(key); });
    };
    p.postOpenSettings = [this](const std::string &appId, const std::string &scope) {
        scene_->openNamed("tovra-settings", scope + '\x01' + appId);
    };
    p.makeStatusItem = [this](const TovraEntry &e, std::shared_ptr<TovraClient> c, const std::string &scope) {
        return std::unique_ptr<StatusItem>(new QtStatusItem(e, std::move(c), scope, registry_.get()));
    };
    p.promote = [] { ActivationPolicyManager::shared().promote(); };
    p.stopBySocket = [this](const std::string &socket) { return supervisor_.stopBySocket(socket); };
    p.pushLocale = [](const std::shared_ptr<TovraClient> &c) { L10n::pushLocale(c); };
    p.screens = [] {
        std::vector<Frame> out;
        for (QScreen *screen : QGuiApplication::screens()) {
            QRect r = screen->availableGeometry();
            out.push_back({double(r.x()), double(r.y()), double(r.width()), double(r.height())});
        }
        return out;
    };
    p.onCaptureShown = [](const std::string &appId) {
        NativeNotifications::shared().postHostReload(q(appId));
        NativeNotifications::shared().postStateChanged(q(appId), QString());
    };
    registry_ = std::make_unique<TovraWindowRegistry>(std::move(p), OpenWindowsStore::shared(), RendererLifecycle::shared());
    scene_ = std::make_unique<TovraWindowScene>(*registry_);
    scene_->onSettingsCommand = [this](QWidget *w) { appSettingsCommand(w); };
    // A tovra's own settings window: its menubar item's client (a development runtime's
    // socket), else the user runtime's.
    TovraWindowScene::setNamedContent("tovra-settings", [this](const std::string &value) {
        TovraSettingsWindowSources sources;
        sources.client = [this](const std::string &appId, const std::string &scope) -> std::shared_ptr<TovraClient> {
            if (MenubarController *m = registry_->menubar(appId, scope); m && m->client)
                return m->client;
            return supervisor_.userClient();
        };
        sources.tovras = tovras_;
        return makeTovraSettingsWindow(value, sources);
    });

    QObject::connect(&NativeNotifications::shared(), &NativeNotifications::painted, app,
                     [this](const QString &appId) {
                         if (!appId.isEmpty())
                             registry_->painted(appId.toStdString());
                     });
    WindowVerbsPlatform v;
    v.registry = registry_.get();
    v.lifecycle = &RendererLifecycle::shared();
    v.openStore = [this] { scene_->openNamed("store"); };
    v.openSettings = [this] { scene_->openNamed("settings"); };
    v.closeHostWindow = [](const std::string &target) {
        if (QWidget *w = hostWindowForTarget(target))
            w->close();
    };
    v.reload = [](const std::string &appId, const std::string &) {
        // The web renderer reloads its page from its origin; a native view fetches its UI again.
        NativeNotifications::shared().postHostReload(q(appId));
    };
    // What the registry would open: the user runtime's installed list (read off the main thread;
    // the lookup touches only the registry's fixed platform).
    v.installed = [registry = registry_.get()](const std::string &appId, const std::string &) {
        return registry->fetchEntryFromDaemon(appId).has_value();
    };
    installWindowVerbs(std::move(v));
    setEffectiveLanguageProvider([] { return L10n::effectiveLanguage(); });
    setWindowOpeners(std::make_shared<Openers>(*this));
    observeOpeners();
    new QuitWatcher(app); // owned by the application
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { OpenWindowsStore::shared().holdForQuit(); });
}

// The notices that open windows from anywhere in the host, and the language change.
void HostWindowing::observeOpeners() {
    auto &nc = NotificationCenter::shared();
    auto member = [](const Notification &n, const char *name) -> std::optional<native::Value> {
        auto v = native::parseJSON(n.userInfoJson);
        const native::Value *m = v && v->isObject() ? v->find(name) : nullptr;
        return m ? std::optional<native::Value>(*m) : std::nullopt;
    };
    nc.observe(kOpenWindow, [this, member](const Notification &n) {
        auto key = member(n, "key");
        if (auto k = key ? TovraWindowKey::decode(native::toJSON(*key)) : std::nullopt)
            scene_->openWindow(*k); // the poster has promoted the host already
    });
    nc.observe(kOpenStore, [this](const Notification &) {
        ActivationPolicyManager::shared().promote();
        scene_->openNamed("store");
    });
    nc.observe(kOpenHostSettings, [this](const Notification &) {
        ActivationPolicyManager::shared().promote();
        scene_->openNamed("settings");
    });
    nc.observe(kOpenOnboarding, [this](const Notification &) { scene_->openNamed("onboarding"); });
    nc.observe(kOpenTovraSettingsWindow, [this, member](const Notification &n) {
        auto app = member(n, "appId");
        if (!app || !app->isString())
            return;
        auto scope = member(n, "scope");
        ActivationPolicyManager::shared().promote();
        scene_->openNamed("tovra-settings",
                          (scope && scope->isString() ? scope->asString() : "default") + '\x01' + app->asString());
    });
    nc.observe(kLocaleChanged, [this](const Notification &) { registry_->retitleWindows(); });
}

void HostWindowing::appSettingsCommand(QWidget *keyWindow) {
    auto *w = qobject_cast<TovraMainWindow *>(keyWindow);
    if (auto app = registry_->settingsTovraFor(w ? w->host().get() : nullptr)) {
        native::Object info;
        info.append("appId", native::Value(*app));
        NotificationCenter::shared().post({std::string(kOpenAppSettings), nullptr, native::toJSON(native::Value(info))});
        return;
    }
    ActivationPolicyManager::shared().promote();
    scene_->openNamed("settings");
}

void HostWindowing::scheduleStartWindows() {
    // Prop resolution uses the user runtime's own handle: no second core on the user's data.
    native::EvaluatorHandleAccess::install(LocalRuntime::shared().handle());
    QTimer::singleShot(0, [this] {
        if (!TovraBootstrap::isInitialized()) {
            ActivationPolicyManager::shared().promote();
            scene_->openNamed("onboarding");
            return;
        }
        // From the installed list the shell holds, so the main thread asks the runtime nothing.
        std::vector<TovraEntry> installed = tovras_ ? tovras_() : std::vector<TovraEntry>{};
        std::unordered_map<std::string_view, const TovraEntry *> byId;
        for (const TovraEntry &t : installed)
            byId.emplace(t.id, &t);
        std::vector<std::string> gone;
        for (const OpenWindowEntry &e : OpenWindowsStore::shared().all()) {
            if (auto it = byId.find(e.appId); it != byId.end())
                registry_->openEntry(*it->second, "default");
            else if (!tovras_)
                registry_->openWindow(e.appId, "default");
            else
                gone.push_back(e.appId);
        }
        if (gone.empty())
            return;
        // The frames of tovras no longer installed go at the first start that does not find
        // them, once the runtime has answered the list (a list that failed proves nothing).
        if (!listKnown_ || !listKnown_()) {
            hostLog("[tovra-win-reg] " + std::to_string(gone.size()) +
                    " saved windows not reopened: the installed list is not known");
            return;
        }
        std::string some;
        for (size_t i = 0; i < gone.size() && i < 3; ++i)
            some += (i ? ", " : "") + gone[i];
        size_t dropped = OpenWindowsStore::shared().forgetAll(gone);
        hostLog("[tovra-win-reg] saved windows of " + std::to_string(dropped) + " tovras no longer installed dropped: " +
                some + (gone.size() > 3 ? ", \u2026" : ""));
    });
}

} // namespace tovra::host
