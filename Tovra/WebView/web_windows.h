// The web renderer and window automation plugged into the host's windows: content views that
// choose "web" get a TovraWebView, and the window registry becomes the automation provider.
#pragma once

#include "Tovra/Automation/qt/tovra_automation.h"

namespace tovra::host {

class TovraWindowRegistry;

// What automation reads of the registry and its Qt windows and tray items. Main thread,
// except awaitReadyBlocking (the renderer lifecycle's own wait).
class RegistryWindowProvider final : public TovraWindowProvider {
public:
    explicit RegistryWindowProvider(TovraWindowRegistry &registry) : registry_(registry) {}
    QWidget *windowFor(const std::string &appId) override;
    QWebEngineView *webView(const std::string &appId, const std::string &scope) override;
    QWidget *menubarContentView(const std::string &appId, const std::string &scope) override;
    QImage menubarButtonImage(const std::string &appId, const std::string &scope) override;
    bool menubarPopoverShown(const std::string &appId, const std::string &scope) override;
    bool showMenubarForCapture(const std::string &appId, const std::string &scope) override;
    void hideMenubarPopover(const std::string &appId, const std::string &scope) override;
    bool awaitReadyBlocking(const std::string &appId, double quietFor, double timeout) override;

private:
    TovraWindowRegistry &registry_;
};

// Once, on the GUI thread, after the windows are installed: the web renderer for content views
// and the registry as the automation provider. The registry lives as long as the process.
void installWebRenderer(TovraWindowRegistry &registry);

} // namespace tovra::host
