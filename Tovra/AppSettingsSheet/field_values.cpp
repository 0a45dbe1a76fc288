#include "Tovra/AppSettingsSheet/field_values.h"

#include "Tovra/AppSettingsSheet/settings_schema.h"
#include "core/base/spaces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovra::host {

namespace {

bool finite(double v) { return std::isfinite(v); }

} // namespace

SliderRange sliderRange(const SettingsField &f) {
    SliderRange r;
    if (f.min && finite(*f.min))
        r.min = *f.min;
    if (f.max && finite(*f.max))
        r.max = *f.max;
    if (f.step && finite(*f.step) && *f.step > 0)
        r.step = *f.step;
    r.max = std::max(r.max, r.min);
    return r;
}

double sliderNumber(const std::optional<std::string> &text, const std::optional<std::string> &defaultValue,
                    const SliderRange &r) {
    std::string t = text ? *text : defaultValue.value_or("");
    double v = r.min;
    if (!t.empty() && !std::isspace(static_cast<unsigned char>(t[0]))) {
        char *end = nullptr;
        double parsed = std::strtod(t.c_str(), &end);
        if (end == t.c_str() + t.size())
            v = parsed;
    }
    if (std::isnan(v))
        v = r.min;
    return std::clamp(v, r.min, r.max);
}

std::string sliderText(double value, const SliderRange &r) {
    if (std::isnan(value))
        value = r.min;
    value = std::clamp(value, r.min, r.max);
    double n = std::round(value / r.step);
    // The multiple nearest the value that still lies in the range.
    if (n * r.step > r.max + r.step * 1e-9)
        n -= 1;
    if (n * r.step < r.min - r.step * 1e-9)
        n += 1;
    double v = n * r.step;
    if (!finite(v))
        v = 0;
    // Tovras read a slider's setting as a whole number, whatever its step; past what a 64-bit
    // integer holds, the nearest one it does.
    constexpr double kLimit = 9.2e18;
    return std::to_string(static_cast<long long>(std::clamp(std::round(v), -kLimit, kLimit)));
}

std::optional<Rgb> colorFromHex(std::string_view text) {
    text = trimSpaces(text);
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    // The standard integer reading: one leading sign, a minus only for zero.
    bool minus = text[0] == '-';
    std::string_view digits = (text[0] == '+' || minus) ? text.substr(1) : text;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || (minus && value != 0) || digits.empty() ||
        digits[0] == '+' || digits[0] == '-')
        return std::nullopt;
    return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

std::string hexFromColor(double r, double g, double b) {
    auto byte = [](double c) {
        if (std::isnan(c))
            c = 0;
        return int(std::round(std::clamp(c, 0.0, 1.0) * 255));
    };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(r), byte(g), byte(b));
    return buf;
}

} // namespace tovra::host
