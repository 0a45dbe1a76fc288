// The Unicode space separators (Zs) and the tab in UTF-8 text, for trimming what a user typed;
// line breaks are not spaces here.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovra {

// The length of the space that starts at s[i] (or, backwards, ends just before s[i]); 0 for none.
inline size_t spaceAt(std::string_view s, size_t i, bool backwards) {
    static constexpr std::string_view kSpaces[] = {
        "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view sp : kSpaces) {
        if (!backwards && s.substr(i).starts_with(sp))
            return sp.size();
        if (backwards && s.substr(0, i).ends_with(sp))
            return sp.size();
    }
    return 0;
}

inline std::string_view trimSpaces(std::string_view s) {
    size_t n;
    while (!s.empty() && (n = spaceAt(s, 0, false)) > 0)
        s.remove_prefix(n);
    while (!s.empty() && (n = spaceAt(s, s.size(), true)) > 0)
        s.remove_suffix(n);
    return s;
}

} // namespace tovra
