#include "Tovra/TovraApp/host_settings_windows.h"

#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Onboarding/onboarding_view_qt.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/SettingsView/settings_view_qt.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/TovraWindow/host_window_qt.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tovra::host {

namespace {

// "Runtime unavailable" in place of a window's content while the user runtime is not up.
QWidget *runtimeUnavailable(const char *titleKey) {
    auto *w = new QWidget();
    w->setWindowTitle(QString::fromStdString(L10n::t(titleKey)));
    auto *v = new QVBoxLayout(w);
    auto *l = new QLabel(QString::fromStdString(L10n::t("Runtime unavailable")), w);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    w->resize(480, 300);
    return w;
}

} // namespace

void installHostSettingsWindows(HostSettingsWindows setup) {
    auto shared = std::make_shared<HostSettingsWindows>(std::move(setup));
    TovraWindowScene::setNamedContent("settings", [shared](const std::string &) -> QWidget * {
        if (shared->runtimeReady && !shared->runtimeReady())
            return runtimeUnavailable("Settings");
        SettingsView::Setup s;
        s.userClient = shared->userClient;
        s.hotkeys = shared->hotkeys;
        auto *view = new SettingsView(std::move(s));
        markHostControls(view);
        return view;
    });
    TovraWindowScene::setNamedContent("onboarding", [](const std::string &) -> QWidget * {
        auto close = [] {
            if (TovraWindowScene *scene = TovraWindowScene::current())
                if (QWidget *w = scene->named("onboarding"))
                    w->close();
        };
        auto store = [] { NotificationCenter::shared().post({std::string(kOpenStore), nullptr, ""}); };
        auto *view = new OnboardingView(onboardingHostActions(close, store));
        markHostControls(view);
        return view;
    });
}

} // namespace tovra::host
