// The byte-level pieces of reading JSON text that the tree reader (json.cpp) and the pull
// reader (json_pull.h) share, so both accept exactly the same texts.
#pragma once

#include "core/base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::json::scan {

// Bytes that end a run of plain string content: quote, backslash, controls, non-ASCII.
struct CharTable {
    bool special[256];
    constexpr CharTable() : special() {
        for (int c = 0; c < 256; ++c)
            special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
};
inline constexpr CharTable kChars;

// The first special byte at or after p: sixteen bytes at a time where the processor has the
// vector instructions for it, then eight.
inline const unsigned char *skipPlain(const unsigned char *p, const unsigned char *end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // As signed bytes, controls and non-ASCII bytes are both below 0x20.
        __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                       _mm_cmplt_epi8(x, space));
        if (int mask = _mm_movemask_epi8(special))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        // Bytes below 0x20, quotes, backslashes and non-ASCII bytes all stop the run.
        uint64_t special = (x & kHigh) | hasZero(x & ~(kOnes * 0x1F)) | hasZero(x ^ (kOnes * '"')) |
                           hasZero(x ^ (kOnes * '\\'));
        if (special != 0)
            break;
        p += 8;
    }
    while (p != end && !kChars.special[*p])
        ++p;
    return p;
}

// Length of a valid UTF-8 sequence at p (first byte >= 0x80), or 0.
inline size_t utf8SequenceLength(const unsigned char *p, const unsigned char *end) {
    unsigned char c = p[0];
    size_t avail = size_t(end - p);
    auto cont = [&](size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (avail < 3 || !cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (avail < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0;
        if (c == 0xF4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

int hexDigit(unsigned char c);

// Four hexadecimal digits at p, advanced past them; false when they are not.
inline bool hex4(const unsigned char *&p, const unsigned char *end, uint32_t &v) {
    if (end - p < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexDigit(p[i]);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    p += 4;
    return true;
}

// An escape at p (*p == '\\') decoded onto out and p advanced past it; false when it is not one.
// A surrogate pair becomes its code point; a lone surrogate, which no UTF-8 text can hold,
// becomes U+FFFD, as the script engine's texts turn them.
inline bool decodeEscape(const unsigned char *&p, const unsigned char *end, std::string &out) {
    ++p; // backslash
    if (p == end)
        return false;
    unsigned char c = *p++;
    switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
    }
    uint32_t cp;
    if (!hex4(p, end, cp))
        return false;
    if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        const unsigned char *save = p;
        p += 2;
        uint32_t lo;
        if (!hex4(p, end, lo))
            return false;
        if (lo >= 0xDC00 && lo <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        else
            p = save; // a lone high surrogate; the next escape stands on its own
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
    appendUtf8(out, cp);
    return true;
}

// Whether two of the n names are the same: pairwise for a few, sorted (in `scratch`) beyond.
template <class T, class NameOf>
bool hasDuplicateName(const T *m, size_t n, std::vector<std::string_view> &scratch, NameOf nameOf) {
    if (n <= 16) {
        for (size_t i = 1; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (nameOf(m[i]) == nameOf(m[j]))
                    return true;
        return false;
    }
    scratch.resize(n);
    for (size_t i = 0; i < n; ++i)
        scratch[i] = nameOf(m[i]);
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
}

inline bool hasDuplicateName(const std::string_view *names, size_t n, std::vector<std::string_view> &scratch) {
    return hasDuplicateName(names, n, scratch, [](std::string_view s) { return s; });
}

} // namespace tovra::json::scan
