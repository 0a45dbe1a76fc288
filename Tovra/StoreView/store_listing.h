// What the store window derives from the catalogue and the installed list in one pass: which
// entries are installed, which have updates (a newer tovra, or a newer plugin that a tovra
// requires and its range admits), the sidebar's rows and counts, and the entries a filter and a
// query keep. Built once per change, never cached across changes; main thread.
#pragma once

#include "Tovra/Shell/tovra_entry.h"
#include "Tovra/StoreView/category_filter.h"
#include "Tovra/StoreView/store_catalog.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovra::store {

class StoreListing {
public:
    StoreListing(const StoreCatalog::State &catalog, const std::vector<host::TovraEntry> &installed);

    bool isInstalled(const std::string &id) const { return installedIds_.contains(id); }
    bool updateAvailable(const StoreApp &app) const;
    // The first installed entry of that id.
    const host::TovraEntry *installedEntry(const std::string &id) const;

    // All, Installed (when a listed entry is installed), then the category keys in code-point order.
    const std::vector<CategoryFilter> &sidebar() const { return sidebar_; }
    // Counts ignore the query.
    size_t count(const CategoryFilter &filter) const;
    // The catalogue's order, kept by the filter and the query; with the catalogue's search index
    // a keystroke folds only the query.
    std::vector<const StoreApp *> filtered(const CategoryFilter &filter, std::string_view query,
                                           const class SearchIndex *index = nullptr) const;

private:
    const StoreCatalog::State &catalog_;
    std::unordered_set<std::string> installedIds_;
    std::unordered_map<std::string, std::string> installedVersions_;
    std::unordered_map<std::string, const host::TovraEntry *> firstEntry_;
    std::map<std::string, size_t> categoryCounts_;
    size_t installedListed_ = 0;
    std::vector<CategoryFilter> sidebar_;
};

// The lower-cased search texts of a catalogue, made once per refresh (and language) so a
// keystroke folds only the query. Index i belongs to apps[i].
class SearchIndex {
public:
    void rebuild(const std::vector<StoreApp> &apps);
    bool matches(size_t i, std::string_view foldedQuery) const { return texts_[i].contains(foldedQuery); }
    size_t size() const { return texts_.size(); }

private:
    std::vector<SearchTexts> texts_;
};

} // namespace tovra::store
