// The launcher panel: a frameless tool window of 640 × 380 with a search field over the
// installed tovras; the arrow keys move the selection, return or a click opens the tovra, and
// escape, losing the focus or the hotkey put it away. Each show starts with an empty search.
// Main thread only.
#pragma once

#include "Tovra/Launcher/launcher_filter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tovra::host {

class LauncherView;

class LauncherPanel {
public:
    struct Source {
        std::function<bool()> runtimeReady;
        std::function<std::vector<TovraEntry>()> tovras;
        std::function<const TovraMRU &()> mru;
        std::function<void(const std::string &appId)> open; // the open-tovra event
    };
    static LauncherPanel &shared();
    void setSource(Source s);

    // Beeps, and shows nothing, while the user runtime is not open.
    void show();
    void hide();
    // The hotkey: away when shown, else show.
    void toggle();
    bool visible() const;
    QWidget *widget() const; // none before the first show

private:
    Source source_;
    std::unique_ptr<LauncherView> view_;
};

} // namespace tovra::host
