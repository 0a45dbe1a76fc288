// The launcher's search: which installed tovras a query shows, in what order, and how the
// arrow keys, a click and return move and use the selection. Toolkit-free; the panel draws it.
#pragma once

#include "Tovra/Shell/tovra_entry.h"
#include "Tovra/Shell/tray_menu_model.h"

#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

// Lower case of UTF-8 text, letter by letter (bytes that are not UTF-8 are kept).
void foldLower(std::string_view s, std::string &out);

// Indexes into tovras: for an empty query all of them, otherwise those whose name in the
// interface language (displayName) or id contains the query, both lower-cased (the query is not trimmed); either way ordered
// recently opened first, the others in their given order.
std::vector<size_t> launcherMatches(const std::vector<TovraEntry> &tovras, const std::string &query,
                                    const TovraMRU &mru);

class LauncherModel {
public:
    std::string query;
    size_t selected = 0;

    void setQuery(std::string q) {
        query = std::move(q);
        selected = 0;
    }
    void down(size_t count) { selected = std::min(selected + 1, count == 0 ? 0 : count - 1); }
    void up() { selected = selected == 0 ? 0 : selected - 1; }
    // The row to open: the selection, or the last row when the list shrank under it; none for
    // an empty list.
    std::optional<size_t> activateRow(size_t count) const {
        if (count == 0)
            return std::nullopt;
        return std::min(selected, count - 1);
    }
};

} // namespace tovra::host
