#include "Tovra/Shell/tray_menu_model.h"

namespace tovra::host {

std::vector<MenuItem> buildTrayMenu(bool runtimeReady, const std::vector<TovraEntry> &tovras) {
    std::vector<MenuItem> items;
    if (!runtimeReady) {
        items.push_back({MenuItem::Kind::disabledText, "Runtime not available", "", ""});
    } else {
        for (const TovraEntry &e : tovras)
            items.push_back({MenuItem::Kind::tovra, e.name, e.id, ""});
        if (tovras.empty())
            items.push_back({MenuItem::Kind::disabledText, "No tovras installed", "", ""});
    }
    items.push_back({MenuItem::Kind::separator, "", "", ""});
    items.push_back({MenuItem::Kind::quit, "Quit Tovra", "", "Ctrl+Q"});
    return items;
}

} // namespace tovra::host
