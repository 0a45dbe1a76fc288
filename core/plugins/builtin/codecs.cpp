#include "core/plugins/builtin/codecs.h"

#include "core/base/json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tovra::plugins::codecs {

namespace {

constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr char kHex[] = "0123456789abcdef";

constexpr std::array<int8_t, 256> table(const char *alphabet, int size) {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < size; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
    return t;
}

constexpr auto kBase32Values = table(kBase32, 32);
constexpr auto kBase58Values = table(kBase58, 58);

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

uint8_t byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

} // namespace

std::string encodeBase32(std::string_view bytes) {
    // Characters that a last group of 1..4 bytes fills; the rest of its 8 are "=".
    static constexpr int kChars[] = {0, 2, 4, 5, 7};
    std::string out;
    out.reserve((bytes.size() + 4) / 5 * 8);
    for (size_t i = 0; i < bytes.size(); i += 5) {
        size_t n = std::min<size_t>(5, bytes.size() - i);
        uint64_t acc = 0;
        for (size_t j = 0; j < 5; ++j)
            acc = acc << 8 | (j < n ? byteAt(bytes, i + j) : 0);
        int chars = n == 5 ? 8 : kChars[n];
        for (int j = 0; j < 8; ++j)
            out.push_back(j < chars ? kBase32[acc >> (35 - 5 * j) & 31] : '=');
    }
    return out;
}

std::optional<std::string> decodeBase32(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (isSpace(c) || c == '-')
            continue;
        s.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    // Bytes of a last group by its characters; 1, 3 and 6 cannot end one.
    static constexpr int kLastBytes[] = {0, -1, 1, -1, 2, 3, -1, 4};
    int last = kLastBytes[s.size() % 8];
    if (last < 0)
        return std::nullopt;
    std::string out;
    out.reserve(s.size() / 8 * 5 + 4);
    for (size_t i = 0; i < s.size(); i += 8) {
        size_t n = std::min<size_t>(8, s.size() - i);
        uint64_t acc = 0;
        for (size_t j = 0; j < 8; ++j) {
            int v = j < n ? kBase32Values[byteAt(s, i + j)] : 0;
            if (v < 0)
                return std::nullopt;
            acc = acc << 5 | uint64_t(v);
        }
        int bytes = n == 8 ? 5 : last;
        for (int j = 0; j < bytes; ++j)
            out.push_back(char(acc >> (32 - 8 * j) & 0xff));
    }
    return out;
}

// Base 58 by limbs: the number is held in limbs of 58^5 (encode) or 2^32 (decode), least
// significant first, and input is taken four bytes or five digits at a time, so each pass over
// the limbs does the work of twenty digit-by-digit steps. Still quadratic, as any base change.
constexpr uint64_t kLimb58 = 58ull * 58 * 58 * 58 * 58; // 5 digits, below 2^32

namespace {

// limbs = limbs * 2^shift + chunk, for chunk below 2^shift and shift at most 32.
void mulAdd58(std::vector<uint32_t> &limbs, unsigned shift, uint64_t chunk) {
    uint64_t carry = chunk;
    for (uint32_t &l : limbs) {
        carry += uint64_t(l) << shift;
        l = uint32_t(carry % kLimb58);
        carry /= kLimb58;
    }
    for (; carry > 0; carry /= kLimb58)
        limbs.push_back(uint32_t(carry % kLimb58));
}

// limbs = (limbs * 2^32 + hi) * 2^32 + lo in one pass: the two carry chains overlap.
void mulAdd58Twice(std::vector<uint32_t> &limbs, uint64_t hi, uint64_t lo) {
    uint64_t c1 = hi, c2 = lo;
    for (uint32_t &l : limbs) {
        uint64_t a = (uint64_t(l) << 32) + c1;
        c1 = a / kLimb58;
        uint64_t b = (uint64_t(uint32_t(a - c1 * kLimb58)) << 32) + c2;
        c2 = b / kLimb58;
        l = uint32_t(b - c2 * kLimb58);
    }
    while (c1 > 0 || c2 > 0) {
        uint64_t b = (uint64_t(c1 % kLimb58) << 32) + c2;
        c1 /= kLimb58;
        c2 = b / kLimb58;
        limbs.push_back(uint32_t(b % kLimb58));
    }
}

uint64_t bigEndian(std::string_view bytes, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t j = 0; j < n; ++j)
        v = v << 8 | byteAt(bytes, at + j);
    return v;
}

} // namespace

std::string encodeBase58(std::string_view bytes) {
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    std::vector<uint32_t> limbs;
    limbs.reserve((bytes.size() - zeros) * 138 / 500 + 2);
    size_t i = zeros;
    // What is left over first, one four-byte word if their count is odd, then words in pairs.
    if (size_t odd = (bytes.size() - i) % 4) {
        mulAdd58(limbs, unsigned(8 * odd), bigEndian(bytes, i, odd));
        i += odd;
    }
    if ((bytes.size() - i) % 8 != 0) {
        mulAdd58(limbs, 32, bigEndian(bytes, i, 4));
        i += 4;
    }
    for (; i < bytes.size(); i += 8)
        mulAdd58Twice(limbs, bigEndian(bytes, i, 4), bigEndian(bytes, i + 4, 4));
    // Digits, least significant first, without the zero digits above the top one.
    std::string digits;
    digits.reserve(limbs.size() * 5);
    for (uint32_t l : limbs)
        for (int k = 0; k < 5; ++k) {
            digits.push_back(kBase58[l % 58]);
            l /= 58;
        }
    while (!digits.empty() && digits.back() == '1')
        digits.pop_back();
    std::string out(zeros, '1');
    out.append(digits.rbegin(), digits.rend());
    return out;
}

std::optional<std::string> decodeBase58(std::string_view text) {
    size_t ones = 0;
    while (ones < text.size() && text[ones] == '1')
        ++ones;
    std::vector<uint32_t> limbs;
    limbs.reserve((text.size() - ones) * 733 / 4000 + 2);
    size_t i = ones;
    while (i < text.size()) {
        size_t take = (text.size() - i) % 5 == 0 ? 5 : (text.size() - i) % 5;
        uint64_t chunk = 0, scale = 1;
        for (size_t j = 0; j < take; ++j) {
            int v = kBase58Values[byteAt(text, i + j)];
            if (v < 0)
                return std::nullopt;
            chunk = chunk * 58 + uint64_t(v);
            scale *= 58;
        }
        i += take;
        uint64_t carry = chunk;
        for (uint32_t &l : limbs) {
            carry += uint64_t(l) * scale;
            l = uint32_t(carry);
            carry >>= 32;
        }
        while (carry > 0) {
            limbs.push_back(uint32_t(carry));
            carry >>= 32;
        }
    }
    std::string bytes; // least significant first
    bytes.reserve(limbs.size() * 4);
    for (uint32_t l : limbs)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(char(l >> (8 * k) & 0xff));
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    std::string out(ones, '\0');
    out.append(bytes.rbegin(), bytes.rend());
    return out;
}

std::string encodeHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(kHex[byteAt(bytes, i) >> 4]);
        out.push_back(kHex[byteAt(bytes, i) & 15]);
    }
    return out;
}

std::optional<std::string> decodeHex(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    int high = -1;
    for (char c : text) {
        if (isSpace(c))
            continue;
        int v = json::hexDigit(static_cast<unsigned char>(c));
        if (v < 0)
            return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

std::string encodeAscii85(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 4 * 5 + 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        size_t n = std::min<size_t>(4, bytes.size() - i);
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j)
            v = v << 8 | (j < n ? byteAt(bytes, i + j) : 0);
        if (n == 4 && v == 0) {
            out.push_back('z');
            continue;
        }
        char digits[5];
        for (int j = 4; j >= 0; --j) {
            digits[j] = char('!' + v % 85);
            v /= 85;
        }
        out.append(digits, n + 1);
    }
    return out;
}

std::optional<std::string> decodeAscii85(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 5 * 4 + 4);
    uint64_t acc = 0;
    int pending = 0;
    auto flush = [&](int bytes) {
        for (int j = 0; j < bytes; ++j)
            out.push_back(char(acc >> (24 - 8 * j) & 0xff));
    };
    for (char c : text) {
        if (isSpace(c))
            continue;
        if (c == 'z') {
            if (pending != 0)
                return std::nullopt;
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            return std::nullopt;
        acc = acc * 85 + uint64_t(c - '!');
        if (++pending == 5) {
            if (acc > 0xffffffffu)
                return std::nullopt;
            flush(4);
            acc = 0;
            pending = 0;
        }
    }
    if (pending == 1)
        return std::nullopt;
    if (pending > 0) {
        for (int j = pending; j < 5; ++j)
            acc = acc * 85 + 84;
        if (acc > 0xffffffffu)
            return std::nullopt;
        flush(pending - 1);
    }
    return out;
}

} // namespace tovra::plugins::codecs
