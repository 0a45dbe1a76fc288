#include "Tovra/TovraApp/tray_view.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "Tovra/Shell/window_openers.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QWidgetAction>


namespace tovra::host {

namespace {

QAction *addShortcut(QAction *a, const MenuItem &item) {
    if (!item.shortcut.empty())
        a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
    return a;
}

} // namespace

QIcon trayIcon(const std::string &resourcesDir) {
    QIcon icon(QString::fromStdString(resourcesDir + "/tray-icon.svg"));
    if (icon.pixmap(18, 18).isNull())
        icon = tovra::icons::iconFor("square.grid.2x2", Qt::black);
    // A template image: the panel may tint it.
    icon.setIsMask(true);
    return icon;
}

namespace {

std::string describe(const std::vector<MenuItem> &items) {
    std::string line;
    for (const MenuItem &item : items) {
        if (!item.title.empty())
            line += " [" + item.title + "]";
        if (!item.children.empty())
            line += " {" + describe(item.children) + " }";
    }
    return line;
}

} // namespace

TrayView::TrayView(AppDelegate &delegate, TovraMRU &mru, std::string appVersion, const std::string &resourcesDir,
                   bool trayWanted)
    : delegate_(delegate), mru_(mru), appVersion_(std::move(appVersion)) {
    if (trayWanted && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(trayIcon(resourcesDir));
        tray_->setContextMenu(&menu_);
        tray_->show();
    }
}

void TrayView::rebuild() {
    std::vector<MenuItem> items = buildTrayMenu(delegate_.runtimeReady(), delegate_.tovras(), mru_, appVersion_);
    menu_.clear();
    fill(menu_, items);
    if (!tray_)
        hostLog("[tray] no system tray; menu:" + describe(items));
}

void TrayView::fill(QMenu &menu, const std::vector<MenuItem> &items) {
    for (const MenuItem &item : items) {
        // Tovra names among them: their "&" is a character, not a shortcut mark.
        QString title = literalTitle(QString::fromStdString(item.title));
        switch (item.kind) {
        case MenuItem::Kind::separator: menu.addSeparator(); break;
        case MenuItem::Kind::text: menu.addAction(title)->setEnabled(false); break;
        case MenuItem::Kind::warning: {
            QLabel *label = plainLabel(QString::fromStdString(item.title), nullptr);
            label->setStyleSheet("color: red; padding: 4px 12px;");
            auto *a = new QWidgetAction(&menu);
            a->setDefaultWidget(label);
            menu.addAction(a);
            break;
        }
        case MenuItem::Kind::submenu: fill(*menu.addMenu(title), item.children); break;
        case MenuItem::Kind::tovra: {
            std::string id = item.appId;
            addShortcut(menu.addAction(title, [this, id] { openTovra(id); }), item);
            break;
        }
        case MenuItem::Kind::browse: addShortcut(menu.addAction(title, [] { windowOpeners().openStore(); }), item); break;
        case MenuItem::Kind::settings:
            addShortcut(menu.addAction(title, [] { windowOpeners().openHostSettings(); }), item);
            break;
        case MenuItem::Kind::quit: addShortcut(menu.addAction(title, qApp, &QCoreApplication::quit), item); break;
        }
    }
}

void TrayView::openTovra(const std::string &id) {
    mru_.record(id);
    for (const TovraEntry &e : delegate_.tovras())
        if (e.id == id) {
            windowOpeners().openTovra(e);
            break;
        }
    // The menu is being used right now: rebuild it after this turn.
    QTimer::singleShot(0, qApp, [this] { rebuild(); });
}

} // namespace tovra::host
