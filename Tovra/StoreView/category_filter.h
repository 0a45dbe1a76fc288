// One row of the store's sidebar: every entry, the installed ones, or one category (matched
// exactly, never normalised). Plain value; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovra::store {

struct CategoryFilter {
    enum class Kind { all, installed, category };
    Kind kind = Kind::all;
    std::string key; // the category, for Kind::category

    static CategoryFilter all() { return {}; }
    static CategoryFilter installed() { return {Kind::installed, {}}; }
    static CategoryFilter category(std::string key) { return {Kind::category, std::move(key)}; }

    // "All", "Installed" or the key: a key of the text tables.
    std::string title() const;
    // The symbol name drawn beside the title.
    std::string_view systemImage() const;
    // The object name of the sidebar row: "store.filter.all", ".installed" or ".<key>".
    std::string objectName() const;

    bool operator==(const CategoryFilter &) const = default;
};

} // namespace tovra::store
