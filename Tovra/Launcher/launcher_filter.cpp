#include "Tovra/Launcher/launcher_filter.h"

#include "core/base/ascii.h"
#include "core/base/utf8.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <unordered_map>

namespace tovra::host {

namespace {

locale_t utf8Locale() {
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

// Whether text holds needle (lower case) with ASCII letters of text folded, without copying it.
bool asciiContainsFolded(const std::string &text, const std::string &needle) {
    size_t n = needle.size();
    if (n > text.size())
        return false;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        if (asciiLower(text[i]) != needle[0])
            continue;
        size_t k = 1;
        while (k < n && asciiLower(text[i + k]) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace

void foldLower(std::string_view s, std::string &out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back((b >= 'A' && b <= 'Z') ? char(b - 'A' + 'a') : char(b));
            ++i;
            continue;
        }
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > s.size()) {
            out.push_back(char(b)); // not UTF-8: kept as it is
            ++i;
            continue;
        }
        uint32_t c = b & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            ok = ok && (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        appendUtf8(out, static_cast<uint32_t>(::towlower_l(static_cast<wint_t>(c), utf8Locale())));
        i += len;
    }
}

std::vector<size_t> launcherMatches(const std::vector<TovraEntry> &tovras, const std::string &query,
                                    const TovraMRU &mru) {
    std::string q, folded;
    foldLower(query, q);
    std::vector<size_t> out;
    out.reserve(tovras.size());
    bool asciiQuery = std::all_of(q.begin(), q.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    auto contains = [&](const std::string &text) {
        if (asciiQuery && asciiContainsFolded(text, q))
            return true;
        // Beyond ASCII the letters are folded first (an ASCII query can still match them).
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return false;
        foldLower(text, folded);
        return folded.find(q) != std::string::npos;
    };
    for (size_t i = 0; i < tovras.size(); ++i)
        if (q.empty() || contains(tovras[i].displayName()) || contains(tovras[i].id))
            out.push_back(i);
    const auto &order = mru.order();
    if (order.empty())
        return out;
    std::unordered_map<std::string_view, size_t> pos;
    for (size_t i = 0; i < order.size(); ++i)
        pos.emplace(order[i], i); // a repeated id keeps its first position
    auto rank = [&](size_t i) {
        auto it = pos.find(tovras[i].id);
        return it == pos.end() ? order.size() : it->second;
    };
    std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    return out;
}

} // namespace tovra::host
