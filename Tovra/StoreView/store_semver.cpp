#include "Tovra/StoreView/store_semver.h"

#include "Tovra/StoreView/store_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace tovra::store {

namespace {

std::vector<std::string_view> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// An optional sign and one or more ASCII digits that fit 64 bits; 0 for anything else.
int64_t component(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return 0;
    for (char c : digits)
        if (c < '0' || c > '9')
            return 0;
    // from_chars takes a minus but not a plus.
    std::string_view text = piece[0] == '+' ? digits : piece;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

std::vector<int64_t> components(std::string_view text) {
    std::vector<int64_t> out;
    for (std::string_view piece : pieces(text, "."))
        out.push_back(component(piece));
    return out;
}

// The ordering reading: the suffix after the first "-" or "+" is cut off first.
std::vector<int64_t> orderingParts(std::string_view text) {
    auto kept = pieces(text, "-+");
    return components(kept.empty() ? text : kept.front());
}

int64_t at(const std::vector<int64_t> &parts, size_t i) { return i < parts.size() ? parts[i] : 0; }

} // namespace

bool semverLessThan(std::string_view a, std::string_view b) {
    auto x = orderingParts(a);
    auto y = orderingParts(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i)
        if (at(x, i) != at(y, i))
            return at(x, i) < at(y, i);
    return false;
}

bool semverSatisfies(std::string_view version, std::string_view range) {
    std::string_view r = trimHorizontalSpace(range);
    if (r.empty() || r == "*" || r == "latest")
        return true;
    if (r.starts_with(">="))
        return !semverLessThan(version, trimHorizontalSpace(r.substr(2)));
    if (r[0] == '^' || r[0] == '~') {
        std::string_view base = trimHorizontalSpace(r.substr(1));
        if (semverLessThan(version, base))
            return false;
        auto v = components(version);
        auto b = components(base);
        if (r[0] == '^' && at(b, 0) != 0)
            return at(v, 0) == at(b, 0);
        return at(v, 0) == at(b, 0) && at(v, 1) == at(b, 1);
    }
    return composed(version) == composed(r);
}

} // namespace tovra::store
