// The texts that the settings rows keep for their controls, and back: a switch's state, a
// slider's number, a colour. Every value is stored as a text. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::host {

struct SettingsField;

// A switch is on exactly when its text is "true".
inline bool switchOn(const std::optional<std::string> &text) { return text && *text == "true"; }

// A slider's range and step: min (0), max (100) and step (1) as the field gives them. A step
// that is not a positive finite number is 1; a max below min is min.
struct SliderRange {
    double min = 0, max = 100, step = 1;
};
SliderRange sliderRange(const SettingsField &f);
// The number a slider shows for its text (else the default, else ""): the whole text read as
// a C number, without white space; anything else shows min. Clamped into the range.
double sliderNumber(const std::optional<std::string> &text, const std::optional<std::string> &defaultValue,
                    const SliderRange &r);
// The text a slider stores and shows for a value: the nearest multiple of the step within the
// range, rounded to an integer (halves away from zero), in decimal ("3", "-3"), even with a
// fractional step.
std::string sliderText(double value, const SliderRange &r);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
// Six hexadecimal digits, with one "#" in front or not, spaces and tabs around ignored; none
// for anything else (the row then shows the accent colour).
std::optional<Rgb> colorFromHex(std::string_view text);
// "#" and six lower-case hexadecimal digits of components from 0 to 1 (clamped; not a number
// reads as 0), each times 255 rounded half away from zero.
std::string hexFromColor(double r, double g, double b);
inline constexpr std::string_view kFallbackColor = "#3b82f6";

} // namespace tovra::host
