// ASCII-only case folding for protocol text (schemes, header names, host names), where the
// locale must not change the answer.
#pragma once

#include <string_view>

namespace tovra {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The value of a hex digit in either case, or -1 for any other byte.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether s begins with prefix, which is given in lower case, in any case.
constexpr bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(s[i]) != prefix[i])
            return false;
    return true;
}

} // namespace tovra
