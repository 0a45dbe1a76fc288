// The host's windows wired together for the Qt program: the registry with its platform (in
// process and socket clients, the scene, tray items, the supervisor), the renderer's notices
// on the GUI thread, the painted notice counted by the lifecycle, the window verbs, and the
// start-up step that reopens the saved windows or shows the first-run window.
#pragma once

#include "Tovra/Runtime/supervisor.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "Tovra/TovraWindow/window_registry.h"

#include <functional>
#include <memory>
#include <vector>

namespace tovra::host {

class HostWindowing {
public:
    // Once, on the GUI thread, after the user runtime is up. Lives as long as the process.
    static HostWindowing &install(RuntimeSupervisor &supervisor);

    TovraWindowRegistry &registry() { return *registry_; }
    TovraWindowScene &scene() { return *scene_; }
    // The tray menu's tovra button: the window or tray item of an entry already listed.
    void openEntry(const TovraEntry &entry) { registry_->openEntry(entry, "default"); }
    // Reopens the windows saved in open_windows.json (those of the installed list) when
    // ~/.tovra/initialized exists, else opens the first-run window; on a later turn of the
    // event loop, once the installed list is in.
    void scheduleStartWindows();
    // The application's "Settings…" command (Ctrl+,): the key window's tovra settings when it
    // has them, else the host's settings window.
    void appSettingsCommand(QWidget *keyWindow);
    // The installed list, for the per-tovra settings windows' titles. Main thread.
    void setInstalledTovras(std::function<std::vector<TovraEntry>()> tovras) { tovras_ = std::move(tovras); }
    // Whether the installed list came from the runtime's answer (not from a failed request).
    void setInstalledListKnown(std::function<bool()> known) { listKnown_ = std::move(known); }

private:
    void observeOpeners();
    explicit HostWindowing(RuntimeSupervisor &supervisor);
    RuntimeSupervisor &supervisor_;
    std::unique_ptr<TovraWindowRegistry> registry_;
    std::unique_ptr<TovraWindowScene> scene_;
    std::function<std::vector<TovraEntry>()> tovras_;
    std::function<bool()> listKnown_;
};

} // namespace tovra::host
