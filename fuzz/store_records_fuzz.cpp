// The store's readers of registry text: the catalogue and plugin index decoders and the action
// reply reader never crash, and a decoded entry's derived values hold their promises (the empty
// query matches, the screenshots shown are a subset of the entry's, its id always matches).
// The store's version helpers take the first line as a version and the second as a range.
#include "Tovra/StoreView/store_catalog.h"
#include "Tovra/StoreView/store_records.h"
#include "Tovra/StoreView/store_semver.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::store;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto index = decodeIndexJson(text)) {
        for (const StoreApp &app : index->tovras) {
            if (!app.matches("") || !app.matches(app.id))
                std::abort();
            (void)app.displayName();
            (void)app.displayDescription();
            for (bool dark : {false, true}) {
                auto shots = app.storeScreenshots(dark, "en");
                if (shots.size() > (app.screenshots ? app.screenshots->size() : 0))
                    std::abort();
            }
        }
        (void)StoreCatalog::listed(index->tovras, StoreCatalog::defaultNameKey(), "en");
    }
    (void)decodePluginIndexJson(text);
    // A failure always has a text for the user; only a success has none.
    auto failure = StoreCatalog::actionErrorText(text);
    if (failure && failure->empty())
        std::abort();
    size_t split = text.find('\n');
    std::string_view version = text.substr(0, split);
    std::string_view range = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    if (semverLessThan(version, version) || !semverSatisfies(version, "") || !semverSatisfies(version, "*"))
        std::abort();
    (void)semverSatisfies(version, range);
    return 0;
}
