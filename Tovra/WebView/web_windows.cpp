#include "Tovra/WebView/web_windows.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/TovraWindow/content_view_qt.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "Tovra/TovraWindow/renderer_lifecycle.h"
#include "Tovra/TovraWindow/status_item_qt.h"
#include "Tovra/TovraWindow/window_registry.h"
#include "Tovra/WebView/tovra_web_view.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"

#include <QApplication>
#include <QPointer>

namespace tovra::host {

namespace {

QtStatusItem *statusItem(TovraWindowRegistry &registry, const std::string &appId, const std::string &scope) {
    MenubarController *c = registry.menubar(appId, scope);
    return c ? dynamic_cast<QtStatusItem *>(c->item()) : nullptr;
}

QWidget *makeWebRenderer(const ContentContext &c, QWidget *parent) {
    WebViewOptions o;
    o.client = c.client;
    o.appId = c.app.id;
    o.scope = c.scope;
    o.locale = c.locale;
    o.model = c.model;
    TovraWindowRegistry *registry = c.registry;
    std::string appId = c.app.id;
    o.onPaint = [registry, appId] {
        if (registry)
            registry->painted(appId);
        else
            RendererLifecycle::shared().bumpPaint(appId);
    };
    auto *view = new TovraWebView(std::move(o), parent);
    if (registry)
        registry->attachWebView(c.app.id, c.scope, view->registryHandle());
    // The reload notice of the tovra (the Reload verb, a popover shown for a picture or a
    // census) serves the page afresh; until the new page paints, the tovra is not ready, so what
    // waits for it (the picture, the census, a press) meets the new page.
    QString id = QString::fromStdString(c.app.id);
    QObject::connect(&native::NativeNotifications::shared(), &native::NativeNotifications::hostReload, view,
                     [view, id, appId](const QString &target) {
                         if (target.isEmpty() || target == id) {
                             RendererLifecycle::shared().restartPaints(appId);
                             view->reloadFromOrigin();
                         }
                     });
    // So does a change of the host's language: the page's boot data is written in it.
    QPointer<TovraWebView> alive(view);
    uint64_t token = NotificationCenter::shared().observe(kLocaleChanged, [alive](const Notification &) {
        if (alive)
            alive->reloadFromOrigin();
    });
    QObject::connect(view, &QObject::destroyed, [token] { NotificationCenter::shared().remove(token); });
    return view;
}

} // namespace

QWidget *RegistryWindowProvider::windowFor(const std::string &appId) {
    // The host's own windows are pictured only under the test reach.
    if (isHostWindowTarget(appId))
        return testReachEnabled() ? hostWindowForTarget(appId) : nullptr;
    auto it = registry_.entries().find(appId);
    if (it == registry_.entries().end())
        return nullptr;
    auto *w = dynamic_cast<QtHostWindow *>(it->second.window.get());
    return w ? w->widget() : nullptr;
}

QWebEngineView *RegistryWindowProvider::webView(const std::string &appId, const std::string &scope) {
    return TovraWebView::fromRegistryHandle(registry_.webView(appId, scope));
}

QWidget *RegistryWindowProvider::menubarContentView(const std::string &appId, const std::string &scope) {
    QtStatusItem *item = statusItem(registry_, appId, scope);
    return item ? item->popover() : nullptr;
}

QImage RegistryWindowProvider::menubarButtonImage(const std::string &appId, const std::string &scope) {
    QtStatusItem *item = statusItem(registry_, appId, scope);
    return item ? item->buttonImage() : QImage();
}

bool RegistryWindowProvider::menubarPopoverShown(const std::string &appId, const std::string &scope) {
    QtStatusItem *item = statusItem(registry_, appId, scope);
    return item && item->popoverShown();
}

bool RegistryWindowProvider::showMenubarForCapture(const std::string &appId, const std::string &scope) {
    MenubarController *c = registry_.menubar(appId, scope);
    return c && c->showForCapture();
}

void RegistryWindowProvider::hideMenubarPopover(const std::string &appId, const std::string &scope) {
    if (QtStatusItem *item = statusItem(registry_, appId, scope))
        item->closePopover();
}

bool RegistryWindowProvider::awaitReadyBlocking(const std::string &appId, double quietFor, double timeout) {
    return RendererLifecycle::shared().awaitReadyBlocking(appId, quietFor, timeout);
}

void installWebRenderer(TovraWindowRegistry &registry) {
    setWebRendererFactory(makeWebRenderer);
    // An uninstalled tovra's web storage goes before a later package can take its id: the
    // news comes before the uninstall answers, and what it queues here runs before any window
    // a later request opens.
    if (LocalRuntime *runtime = LocalRuntime::ifMade())
        runtime->onTovraRemoved([](const std::string &appId) {
            QMetaObject::invokeMethod(
                qApp, [appId] { TovraWebView::forgetStorage(appId); }, Qt::QueuedConnection);
        });
    static RegistryWindowProvider *provider = new RegistryWindowProvider(registry);
    TovraAutomation::setProvider(provider);
}

} // namespace tovra::host
