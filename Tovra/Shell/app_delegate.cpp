#include "Tovra/Shell/app_delegate.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_queue.h"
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
    busHeard_ = observeListChanged && observeListChanged();
    if (!busHeard_)
        hostLog("[tovra-list] no session bus: the list follows this program's own runtime only");
    observers_.push_back(center.observe(kLocaleChanged, [this](const Notification &) { localeChanged(); }));
    std::string dataDir = runtime_.dataDir ? runtime_.dataDir() : "";
    listing_ = true;
    auto answered = std::make_shared<bool>(false);
    offMain(
        [client, dataDir, systemTovrasDir, answered] {
            installBundledTovras(client.get(), dataDir, systemTovrasDir);
            auto list = readTovraList(client.get());
            *answered = list.has_value();
            return list.value_or(std::vector<TovraEntry>{});
        },
        [this, answered](std::vector<TovraEntry> list) {
            listAnswered_ = *answered;
            listed(std::move(list));
        });
}

void AppDelegate::whenListed(std::function<void()> fn) {
    if (firstListed_)
        fn();
    else
        whenListed_.push_back(std::move(fn));
}

void AppDelegate::offMain(std::function<std::vector<TovraEntry>()> work,
                          std::function<void(std::vector<TovraEntry>)> done) {
    if (!runtime_.background) {
        done(work());
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    runtime_.background([alive, work = std::move(work), done = std::move(done)] {
        auto list = std::make_shared<std::vector<TovraEntry>>(work());
        postToMain([alive, list, done] {
            if (alive.lock())
                done(std::move(*list));
        });
    });
}

void AppDelegate::listed(std::vector<TovraEntry> list) {
    tovras_ = std::move(list);
    listing_ = false;
    changed();
    if (!firstListed_) {
        firstListed_ = true;
        auto pending = std::move(whenListed_);
        for (auto &fn : pending)
            fn();
    }
    if (listAgain_) {
        listAgain_ = false;
        reloadTovras();
    }
}

void AppDelegate::connectionStateChanged() {
    std::shared_ptr<TovraClient> client = runtime_.userClient();
    runtimeReady_ = client != nullptr;
    L10n::pushLocale(client);
    changed();
}

void AppDelegate::reloadTovras() {
    if (listing_) {
        listAgain_ = true;
        return;
    }
    listing_ = true;
    std::shared_ptr<TovraClient> client = runtime_.userClient();
    auto answered = std::make_shared<bool>(false);
    offMain(
        [client, answered] {
            auto list = readTovraList(client.get());
            *answered = list.has_value();
            return list.value_or(std::vector<TovraEntry>{});
        },
        [this, answered](std::vector<TovraEntry> list) {
            listAnswered_ = *answered;
            listed(std::move(list));
        });
}

void AppDelegate::localeChanged() {
    L10n::pushLocale(runtime_.userClient());
    windowOpeners().pushLocaleToMenubars();
    changed(); // the menu's own texts, at once
    reloadTovras(); // the tovras' names in the new language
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
