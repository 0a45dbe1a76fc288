// The tray menu as plain data, so the toolkit layer only draws it, and the list of the most
// recently opened tovras that orders it.
#pragma once

#include "Tovra/Shell/tovra_entry.h"

#include <functional>
#include <string>
#include <vector>

namespace tovra::host {

// Tovra ids, most recently opened first, no repeats, at most 50. Storage is injected: the
// program keeps the list in its settings file under "tovraMRU".
class TovraMRU {
public:
    static constexpr size_t kCap = 50;
    using Save = std::function<void(const std::vector<std::string> &)>;
    explicit TovraMRU(std::vector<std::string> order = {}, Save save = {});
    const std::vector<std::string> &order() const { return order_; }
    void record(const std::string &id);
    // Recently opened first, most recent first; the others after them in their given order.
    std::vector<TovraEntry> sort(const std::vector<TovraEntry> &tovras) const;

private:
    std::vector<std::string> order_;
    Save save_;
};

struct MenuItem {
    enum class Kind { tovra, submenu, text, warning, separator, browse, settings, quit };
    Kind kind;
    std::string title;
    std::string appId;    // tovra buttons
    std::string shortcut; // "Ctrl+1" style (Ctrl stands for the Command key), "" for none
    std::vector<MenuItem> children;
    bool operator==(const MenuItem &) const = default;
};

// appVersion "" leaves the version line out. Titles are the host's texts in the interface
// language (L10n::t of the English texts), tovras by their display names.
std::vector<MenuItem> buildTrayMenu(bool runtimeReady, const std::vector<TovraEntry> &tovras, const TovraMRU &mru,
                                    const std::string &appVersion);

} // namespace tovra::host
