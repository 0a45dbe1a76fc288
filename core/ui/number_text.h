// Number texts of the UI language: plain decimal forms without exponents (the renderers and
// the display texts never see "1e+20"), the lenient float reader of the number conversion,
// and decimal rounding done on the shortest digits, so 0.5 rounds up as a reader expects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::ui {

// The shortest digits that read back to the same double, in plain decimal; an integral value
// has no fraction. NaN is "nan", the infinities "inf" and "-inf".
void appendPlainDouble(std::string &out, double d);
// The same for a 32-bit float: shortest digits that read back to the same float.
void appendPlainFloat(std::string &out, float f);

// The whole text as a float: optional sign, digits with optional fraction and exponent, and
// the words for infinity and not-a-number. None for anything else (spaces, units, empty).
std::optional<double> parseFloatText(std::string_view s);
std::optional<float> parseFloat32Text(std::string_view s);

// v rounded to `places` decimals, halves away from zero, judged on v's shortest decimal
// digits; written plain. Finite values only.
void appendRounded(std::string &out, double v, int places);

} // namespace tovra::ui
