#include "Tovra/Shell/app_delegate.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Shell/bundled_install.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/Shell/window_openers.h"

namespace tovra::host {

AppDelegate::AppDelegate(Runtime runtime) : runtime_(std::move(runtime)) {}

AppDelegate::~AppDelegate() {
    for (uint64_t token : observers_)
        NotificationCenter::shared().remove(token);
}

void AppDelegate::didFinishLaunching(const std::string &systemTovrasDir,
                                     const std::function<bool()> &observeListChanged) {
    NotificationCenter &center = NotificationCenter::shared();
    if (runtime_.install)
        runtime_.install();
    // The supervisor's own ready post came before anyone listened, so read the state here.
    std::shared_ptr<TovraClient> client = runtime_.userClient();
    runtimeReady_ = client != nullptr;
    L10n::pushLocale(client);
    observers_.push_back(center.observe(kConnectionStateChanged, [this](const Notification &) { connectionStateChanged(); }));
    installBundledTovras(client.get(), runtime_.dataDir ? runtime_.dataDir() : "", systemTovrasDir);
    tovras_ = listTovras(client.get());
    busHeard_ = observeListChanged && observeListChanged();
    if (!busHeard_)
        hostLog("[tovra-list] no session bus: the list follows the host's own installs only");
    observers_.push_back(center.observe(kLocaleChanged, [this](const Notification &) { localeChanged(); }));
    changed();
}

void AppDelegate::connectionStateChanged() {
    std::shared_ptr<TovraClient> client = runtime_.userClient();
    runtimeReady_ = client != nullptr;
    L10n::pushLocale(client);
    changed();
}

void AppDelegate::reloadTovras() {
    tovras_ = listTovras(runtime_.userClient().get());
    changed();
}

void AppDelegate::localeChanged() {
    std::shared_ptr<TovraClient> client = runtime_.userClient();
    tovras_ = listTovras(client.get());
    L10n::pushLocale(client);
    windowOpeners().pushLocaleToMenubars();
    changed();
}

void AppDelegate::packagesChangedByHost() {
    if (!busHeard_)
        reloadTovras();
}

void AppDelegate::changed() {
    if (onChange_)
        onChange_();
}

} // namespace tovra::host
