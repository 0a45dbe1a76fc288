#include "core/ui/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovra::ui {

namespace {

// The shortest round-trip digits come in scientific form ("1.2345e+20"); they are then laid
// out in plain decimal, padded with zeros, so large integers read "123450000...".
template <class F> void appendPlain(std::string &out, F v) {
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    if (v == 0) {
        out += '0'; // also for -0: the value, not its sign bit
        return;
    }
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, size_t(ptr - buf));
    if (sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    int exp = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    if (exp < 0) {
        out += "0.";
        out.append(size_t(-exp - 1), '0');
        out += digits;
        return;
    }
    size_t intLen = size_t(exp) + 1;
    if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
        return;
    }
    out.append(digits, 0, intLen);
    out += '.';
    out.append(digits, intLen, std::string::npos);
}

template <class F> std::optional<F> parseText(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
        // from_chars takes no sign of its own after ours.
        if (s.empty() || s[0] == '+' || s[0] == '-')
            return std::nullopt;
    }
    F v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ptr != s.data() + s.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // The reader leaves the value alone here; strtod gives the overflow or underflow.
        std::string copy(s);
        v = F(std::strtod(copy.c_str(), nullptr));
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

} // namespace

void appendPlainDouble(std::string &out, double d) { appendPlain(out, d); }
void appendPlainFloat(std::string &out, float f) { appendPlain(out, f); }

std::optional<double> parseFloatText(std::string_view s) { return parseText<double>(s); }
std::optional<float> parseFloat32Text(std::string_view s) { return parseText<float>(s); }

void appendRounded(std::string &out, double v, int places) {
    std::string digits;
    appendPlainDouble(digits, std::fabs(v));
    size_t dot = digits.find('.');
    std::string intPart = dot == std::string::npos ? digits : digits.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
    bool roundUp = frac.size() > size_t(places) && frac[size_t(places)] >= '5';
    frac.resize(size_t(places), '0');
    std::string all = intPart + frac;
    if (roundUp) {
        size_t i = all.size();
        while (i > 0) {
            --i;
            if (all[i] == '9') {
                all[i] = '0';
                continue;
            }
            ++all[i];
            break;
        }
        if (i == 0 && all[0] == '0')
            all.insert(all.begin(), '1');
    }
    std::string whole = all.substr(0, all.size() - size_t(places));
    std::string fraction = all.substr(all.size() - size_t(places));
    bool zero = whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
    if (v < 0 && !zero)
        out += '-';
    out += whole;
    if (places > 0) {
        out += '.';
        out += fraction;
    }
}

} // namespace tovra::ui
