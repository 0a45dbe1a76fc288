#include "Tovra/Shell/tray_menu_model.h"

#include "Tovra/Shell/l10n.h"

#include <algorithm>
#include <unordered_map>

namespace tovra::host {

namespace {

constexpr size_t kRecentButtons = 5;

std::string folded(const std::string &s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

MenuItem button(const TovraEntry &e, std::string shortcut) {
    return {MenuItem::Kind::tovra, e.displayName(), e.id, std::move(shortcut), {}};
}

} // namespace

TovraMRU::TovraMRU(std::vector<std::string> order, Save save) : save_(std::move(save)) {
    for (auto &id : order)
        if (std::find(order_.begin(), order_.end(), id) == order_.end() && order_.size() < kCap)
            order_.push_back(std::move(id));
}

void TovraMRU::record(const std::string &id) {
    std::erase(order_, id);
    order_.insert(order_.begin(), id);
    if (order_.size() > kCap)
        order_.resize(kCap);
    if (save_)
        save_(order_);
}

std::vector<TovraEntry> TovraMRU::sort(const std::vector<TovraEntry> &tovras) const {
    if (order_.empty())
        return tovras;
    std::unordered_map<std::string, size_t> pos;
    for (size_t i = 0; i < order_.size(); ++i)
        pos.emplace(order_[i], i);
    auto rank = [&](const TovraEntry &e) {
        auto it = pos.find(e.id);
        return it == pos.end() ? order_.size() : it->second;
    };
    std::vector<TovraEntry> out = tovras;
    std::stable_sort(out.begin(), out.end(), [&](const TovraEntry &a, const TovraEntry &b) { return rank(a) < rank(b); });
    return out;
}

std::vector<MenuItem> buildTrayMenu(bool runtimeReady, const std::vector<TovraEntry> &tovras, const TovraMRU &mru,
                                    const std::string &appVersion) {
    std::vector<MenuItem> items;
    if (!runtimeReady) {
        items.push_back({MenuItem::Kind::warning, L10n::t("Runtime not available"), "", "", {}});
    } else {
        if (tovras.empty()) {
            items.push_back({MenuItem::Kind::browse, L10n::t("Browse Tovras…"), "", "", {}});
        } else {
            std::vector<TovraEntry> sorted = mru.sort(tovras);
            size_t n = std::min(kRecentButtons, sorted.size());
            std::vector<std::string> shown;
            for (size_t i = 0; i < n; ++i) {
                items.push_back(button(sorted[i], "Ctrl+" + std::to_string(i + 1)));
                shown.push_back(sorted[i].id);
            }
            std::vector<TovraEntry> rest;
            for (const TovraEntry &e : tovras)
                if (std::find(shown.begin(), shown.end(), e.id) == shown.end())
                    rest.push_back(e);
            if (!rest.empty()) {
                std::vector<MenuItem> buttons;
                for (const TovraEntry &e : rest)
                    buttons.push_back(button(e, ""));
                std::stable_sort(buttons.begin(), buttons.end(), [](const MenuItem &a, const MenuItem &b) {
                    return folded(a.title) < folded(b.title);
                });
                MenuItem more{MenuItem::Kind::submenu, L10n::t("More Tovras"), "", "", std::move(buttons)};
                items.push_back(std::move(more));
            }
        }
        items.push_back({MenuItem::Kind::separator, "", "", "", {}});
        if (!tovras.empty())
            items.push_back({MenuItem::Kind::browse, L10n::t("Browse Tovras…"), "", "", {}});
        items.push_back({MenuItem::Kind::settings, L10n::t("Settings…"), "", "Ctrl+,", {}});
    }
    items.push_back({MenuItem::Kind::separator, "", "", "", {}});
    if (!appVersion.empty())
        items.push_back({MenuItem::Kind::text, "Tovra " + appVersion, "", "", {}});
    items.push_back({MenuItem::Kind::quit, L10n::t("Quit Tovra"), "", "Ctrl+Q", {}});
    return items;
}

} // namespace tovra::host
