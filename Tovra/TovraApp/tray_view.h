// The tray icon and its menu, drawn from the toolkit-free menu model. Without a system tray
// (offscreen, or a desktop without one) each rebuilt menu is logged as one "[tray]" line.
#pragma once

#include "Tovra/Shell/app_delegate.h"
#include "Tovra/Shell/tray_menu_model.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

namespace tovra::host {

// tray-icon.svg of the resources when it loads, else the icon set's "square.grid.2x2".
QIcon trayIcon(const std::string &resourcesDir);

class TrayView {
public:
    TrayView(AppDelegate &delegate, TovraMRU &mru, std::string appVersion, const std::string &resourcesDir,
             bool trayWanted);
    // Rebuilds the menu from the delegate's current state.
    void rebuild();
    QMenu &menu() { return menu_; }
    // Records the tovra as recently opened and opens it: the tray's buttons, and the shell's
    // answer to the open-tovra event.
    void openTovra(const std::string &id);

private:
    void fill(QMenu &menu, const std::vector<MenuItem> &items);

    AppDelegate &delegate_;
    TovraMRU &mru_;
    const std::string appVersion_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace tovra::host
