#include "core/base/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tovra {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> kDecode = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return t;
}();

} // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    appendBase64(out, bytes);
    return out;
}

// Writes into the grown buffer directly: a character at a time costs a capacity check each.
void appendBase64(std::string &out, std::string_view bytes) {
    size_t at = out.size();
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char *o = out.data() + at;
    auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t whole = bytes.size() / 3 * 3;
    for (size_t i = 0; i < whole; i += 3, o += 4) {
        uint32_t acc = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | uint32_t(in[i + 2]);
        o[0] = kAlphabet[acc >> 18 & 63];
        o[1] = kAlphabet[acc >> 12 & 63];
        o[2] = kAlphabet[acc >> 6 & 63];
        o[3] = kAlphabet[acc & 63];
    }
    if (size_t n = bytes.size() - whole; n > 0) {
        uint32_t acc = uint32_t(in[whole]) << 16;
        if (n > 1)
            acc |= uint32_t(in[whole + 1]) << 8;
        o[0] = kAlphabet[acc >> 18 & 63];
        o[1] = kAlphabet[acc >> 12 & 63];
        o[2] = n > 1 ? kAlphabet[acc >> 6 & 63] : '=';
        o[3] = '=';
    }
}

Result<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail(Error::BadFormat);
    size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        uint32_t acc = 0;
        int chars = 4 - (last ? int(pad) : 0);
        for (int j = 0; j < 4; ++j) {
            int8_t d = j < chars ? kDecode[static_cast<unsigned char>(text[i + j])] : 0;
            if (d < 0)
                return fail(Error::BadFormat);
            acc = acc << 6 | uint32_t(d);
        }
        out.push_back(char(acc >> 16));
        if (chars > 2)
            out.push_back(char(acc >> 8 & 0xff));
        if (chars > 3)
            out.push_back(char(acc & 0xff));
    }
    return out;
}

} // namespace tovra
