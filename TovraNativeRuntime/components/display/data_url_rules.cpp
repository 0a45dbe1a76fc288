#include "TovraNativeRuntime/components/display/data_url_rules.h"

#include "TovraNativeRuntime/components/display/display_rules.h"
#include "core/base/ascii.h"

#include <array>
#include <cstdint>

namespace tovra::native {

namespace {

// "%XY" becomes its byte; a "%" without two hex digits after it stays as it is.
std::string withoutPercentEscapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = -1;
        int lo = -1;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigitValue(s[i + 1])) >= 0 &&
            (lo = hexDigitValue(s[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

constexpr std::array<int8_t, 256> kBase64Values = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
    return t;
}();

// Standard base64; the "=" padding may close the text (making it a whole number of quads) or
// be left out, and nothing else may follow it.
std::optional<std::string> fromBase64(std::string_view s) {
    size_t n = s.size();
    size_t pad = 0;
    while (pad < 2 && n > 0 && s[n - 1] == '=') {
        --n;
        ++pad;
    }
    if (pad > 0 && s.size() % 4 != 0)
        return std::nullopt;
    if (n % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(n / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = kBase64Values[static_cast<unsigned char>(s[i])];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

bool endsWithBase64Tag(std::string_view h) {
    constexpr std::string_view tag = ";base64";
    if (h.size() < tag.size())
        return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        char c = h[h.size() - tag.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != tag[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> dataURLPayload(std::string_view url) {
    // Twice the largest picture is more text than any picture's URL needs, percent escapes or
    // base64 included.
    if (url.size() > size_t(2 * kMaxPictureBytes))
        return std::nullopt;
    auto scheme = urlScheme(url);
    if (!scheme || *scheme != "data")
        return std::nullopt;
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view header = url.substr(5, comma - 5);
    std::string bytes = withoutPercentEscapes(url.substr(comma + 1));
    if (endsWithBase64Tag(header)) {
        // Four characters hold three bytes: a text too long for the cap is refused undecoded.
        if (bytes.size() / 4 * 3 > size_t(kMaxPictureBytes) + 3)
            return std::nullopt;
        auto decoded = fromBase64(bytes);
        if (!decoded)
            return std::nullopt;
        bytes = std::move(*decoded);
    }
    if (bytes.empty() || bytes.size() > size_t(kMaxPictureBytes))
        return std::nullopt;
    return bytes;
}

} // namespace tovra::native
