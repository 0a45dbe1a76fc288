// What the shell asks of the host's windows: the seam between the tray menu and start-up on
// one side and the window registry on the other. The windows' side installs its openers at
// start; until then every request is logged and nothing opens. Main thread.
#pragma once

#include "Tovra/Shell/tovra_entry.h"

#include <memory>

namespace tovra::host {

class WindowOpeners {
public:
    virtual ~WindowOpeners() = default;
    // Promote the host (ActivationPolicyManager::promote) and open or front the window.
    virtual void openStore() = 0;        // the "store" window
    virtual void openHostSettings() = 0; // the "settings" window
    // A tray tovra button, after it recorded the id in TovraMRU: a tray tovra opens as a
    // menubar item, any other in its window on the scope "default".
    virtual void openTovra(const TovraEntry &entry) = 0;
    // Tells the runtimes of the menubar items the interface language, after a change.
    virtual void pushLocaleToMenubars() = 0;
};

// Replaces the openers (null restores the logging ones).
void setWindowOpeners(std::shared_ptr<WindowOpeners> openers);
WindowOpeners &windowOpeners();

} // namespace tovra::host
