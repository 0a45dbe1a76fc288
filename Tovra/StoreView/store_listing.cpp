#include "Tovra/StoreView/store_listing.h"

#include "Tovra/StoreView/store_semver.h"
#include "Tovra/StoreView/store_text.h"

namespace tovra::store {

StoreListing::StoreListing(const StoreCatalog::State &catalog, const std::vector<host::TovraEntry> &installed)
    : catalog_(catalog) {
    for (const auto &e : installed) {
        installedIds_.insert(e.id);
        firstEntry_.try_emplace(e.id, &e);
        if (e.version)
            installedVersions_.try_emplace(e.id, *e.version);
    }
    for (const auto &app : catalog.apps) {
        ++categoryCounts_[app.categoryKey()];
        installedListed_ += installedIds_.contains(app.id);
    }
    sidebar_.push_back(CategoryFilter::all());
    if (installedListed_ > 0)
        sidebar_.push_back(CategoryFilter::installed());
    for (const auto &[key, n] : categoryCounts_) // std::map: code-point order of the keys
        sidebar_.push_back(CategoryFilter::category(key));
}

const host::TovraEntry *StoreListing::installedEntry(const std::string &id) const {
    auto it = firstEntry_.find(id);
    return it == firstEntry_.end() ? nullptr : it->second;
}

bool StoreListing::updateAvailable(const StoreApp &app) const {
    if (!isInstalled(app.id))
        return false;
    if (auto v = installedVersions_.find(app.id); v != installedVersions_.end() && semverLessThan(v->second, app.latest))
        return true;
    const host::TovraEntry *entry = installedEntry(app.id);
    if (!entry || !entry->requires_)
        return false;
    for (const auto &req : *entry->requires_) {
        auto latest = catalog_.pluginLatest.find(req.plugin);
        if (latest == catalog_.pluginLatest.end())
            continue;
        auto have = catalog_.installedPluginVersions.find(req.plugin);
        std::string_view current =
            have == catalog_.installedPluginVersions.end() ? std::string_view("0.0.0") : std::string_view(have->second);
        if (semverSatisfies(latest->second, req.version.value_or("")) && semverLessThan(current, latest->second))
            return true;
    }
    return false;
}

size_t StoreListing::count(const CategoryFilter &filter) const {
    switch (filter.kind) {
    case CategoryFilter::Kind::all: return catalog_.apps.size();
    case CategoryFilter::Kind::installed: return installedListed_;
    case CategoryFilter::Kind::category: break;
    }
    auto it = categoryCounts_.find(filter.key);
    return it == categoryCounts_.end() ? 0 : it->second;
}

std::vector<const StoreApp *> StoreListing::filtered(const CategoryFilter &filter, std::string_view query,
                                                     const SearchIndex *index) const {
    std::string folded = query.empty() ? std::string() : foldForSearch(query);
    if (index && index->size() != catalog_.apps.size())
        index = nullptr;
    std::string language = index ? std::string() : host::L10n::effectiveLanguage();
    std::vector<const StoreApp *> out;
    for (size_t i = 0; i < catalog_.apps.size(); ++i) {
        const StoreApp &app = catalog_.apps[i];
        bool kept = filter.kind == CategoryFilter::Kind::all ||
                    (filter.kind == CategoryFilter::Kind::installed && isInstalled(app.id)) ||
                    (filter.kind == CategoryFilter::Kind::category && app.categoryKey() == filter.key);
        if (kept && (folded.empty() || (index ? index->matches(i, folded) : SearchTexts::of(app, language).contains(folded))))
            out.push_back(&app);
    }
    return out;
}

void SearchIndex::rebuild(const std::vector<StoreApp> &apps) {
    texts_.clear();
    texts_.reserve(apps.size());
    std::string language = host::L10n::effectiveLanguage();
    for (const auto &a : apps)
        texts_.push_back(SearchTexts::of(a, language));
}

} // namespace tovra::store
