#include "Tovra/StoreView/category_filter.h"

#include <array>
#include <utility>

namespace tovra::store {

std::string CategoryFilter::title() const {
    switch (kind) {
    case Kind::all: return "All";
    case Kind::installed: return "Installed";
    case Kind::category: break;
    }
    return key;
}

std::string_view CategoryFilter::systemImage() const {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSymbols = {{
        {"productivity", "checklist"},
        {"developer-tools", "hammer"},
        {"utilities", "wrench.and.screwdriver"},
        {"data", "cylinder"},
        {"media", "play.rectangle"},
        {"social", "person.2"},
        {"education", "book"},
        {"system", "gearshape.2"},
    }};
    if (kind == Kind::all)
        return "square.grid.2x2";
    if (kind == Kind::installed)
        return "tray.full";
    for (const auto &[k, symbol] : kSymbols)
        if (k == key)
            return symbol;
    return "shippingbox";
}

std::string CategoryFilter::objectName() const {
    switch (kind) {
    case Kind::all: return "store.filter.all";
    case Kind::installed: return "store.filter.installed";
    case Kind::category: break;
    }
    return "store.filter." + key;
}

} // namespace tovra::store
