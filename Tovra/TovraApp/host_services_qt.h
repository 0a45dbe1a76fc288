// Start-up of the host services in the Qt program: notifications on the desktop's service,
// the install dialogs, the global keys for the launcher and the hotkey plugin, and the
// launcher panel with its hotkey, which toggles the panel and is registered again whenever
// the stored shortcut changes. Main thread, after the main queue is installed
// (installMainQueueAndPolicy).
#pragma once

#include "Tovra/Launcher/hotkey.h"
#include "Tovra/Launcher/launcher_panel_qt.h"

#include <QSettings>

namespace tovra::host {

struct HostServicesSetup {
    QSettings *settings = nullptr;  // the program's settings file (the hotkey preference)
    LauncherPanel::Source launcher; // what the launcher searches and how it opens a tovra
};
void installHostServices(HostServicesSetup setup);
// The launcher shortcut's stored numbers (the settings file); null before installHostServices.
PreferenceStore *hotkeyPreferenceStore();

} // namespace tovra::host
