// The tray menu as plain data, so the toolkit layer only draws it.
#pragma once

#include "Tovra/Shell/tovra_entry.h"

#include <string>
#include <vector>

namespace tovra::host {

struct MenuItem {
    enum class Kind { tovra, disabledText, separator, quit };
    Kind kind;
    std::string title;
    std::string appId;    // tovra items
    std::string shortcut; // "Ctrl+Q" style, "" none
};

// The tovras by name, or the unavailable text when the runtime did not open, then Quit.
std::vector<MenuItem> buildTrayMenu(bool runtimeReady, const std::vector<TovraEntry> &tovras);

} // namespace tovra::host
