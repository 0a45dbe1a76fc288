#include "core/ui/tree_validator.h"

#include <algorithm>
#include <vector>

namespace tovra::ui::text_suggest {

namespace {

size_t levenshtein(std::string_view a, std::string_view b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

} // namespace

std::string_view closest(std::string_view text, std::span<const std::string_view> candidates) {
    std::string_view best;
    size_t bound = 3;
    for (std::string_view c : candidates) {
        size_t diff = c.size() > text.size() ? c.size() - text.size() : text.size() - c.size();
        if (diff >= 3)
            continue;
        size_t d = levenshtein(text, c);
        if (d < bound) {
            best = c;
            bound = d;
        }
    }
    return best;
}

} // namespace tovra::ui::text_suggest
