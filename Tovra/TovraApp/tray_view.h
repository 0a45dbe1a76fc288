// The tray icon and its menu, drawn from the toolkit-free menu model. Without a system tray
// (offscreen, or a desktop without one) each rebuilt menu is logged as one "[tray]" line.
#pragma once

#include "Tovra/Shell/app_delegate.h"
#include "Tovra/Shell/tray_menu_model.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

namespace tovra::host {

class TrayView {
public:
    TrayView(AppDelegate &delegate, TovraMRU &mru, std::string appVersion, std::string iconPath, bool trayWanted);
    // Rebuilds the menu from the delegate's current state.
    void rebuild();

private:
    void fill(QMenu &menu, const std::vector<MenuItem> &items);
    void openTovra(const std::string &id);

    AppDelegate &delegate_;
    TovraMRU &mru_;
    const std::string appVersion_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace tovra::host
