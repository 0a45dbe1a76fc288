// The style record: the one style value a class list parses into, and its JSON text with a
// fixed set of 55 members in a fixed order (unset fields as null, the seven flags as false).
// Also the tables the record's numbers come from: font sizes, radii, letter spacings,
// shadows and the colour palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::ui::style {

enum class Target : uint8_t { Web, Apple, Android };

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color &) const = default;
};

struct Dim {
    enum class Kind : uint8_t { Spacing, Px, Full, Auto, Screen, Fit } kind = Kind::Spacing;
    uint32_t spacing = 0;
    float px = 0;
};

enum class FontSize : uint8_t { Xs, Sm, Base, Lg, Xl, X2l, X3l, X4l, X5l, X6l, X7l, X8l, X9l };
enum class Radius : uint8_t { None, Sm, Default, Md, Lg, Xl, X2l, X3l, Full };
enum class Shadow : uint8_t { None, Sm, Default, Md, Lg, Xl, X2l, Inner };

struct Gradient {
    const char *dir = "r";
    std::optional<Color> from, via, to;
};

// A string field holds one of the record's fixed names, or null when unset.
struct Style {
    std::optional<Color> bg, fg, borderColor;
    const char *bgSemantic = nullptr, *fgSemantic = nullptr, *borderSemantic = nullptr;
    const char *fontSizeSemantic = nullptr;
    std::optional<Dim> w, h, minW, maxW, minH, maxH;
    std::optional<uint32_t> p, pt, pr, pb, pl, m, mt, mr, mb, ml;
    std::optional<FontSize> fontSize; // the named size
    std::optional<float> fontPx;      // an explicit size, which wins when present
    std::optional<uint16_t> fontWeight;
    const char *textAlign = nullptr;
    bool truncate = false;
    std::optional<Radius> rounded;
    std::optional<uint32_t> borderWidth;
    std::optional<uint8_t> opacity;
    bool flex = false;
    const char *flexDirection = nullptr, *flexWrap = nullptr, *justify = nullptr, *align = nullptr;
    std::optional<uint32_t> gap;
    bool hidden = false;
    const char *overflow = nullptr;
    bool userSelectNone = false;
    const char *textDecoration = nullptr, *textTransform = nullptr, *whitespace = nullptr, *fontFamily = nullptr;
    bool tabularNums = false;
    std::optional<float> letterSpacing;
    std::optional<uint8_t> flexGrow;
    bool mxAuto = false, myAuto = false;
    std::optional<Shadow> shadow;
    std::optional<Gradient> gradient;
    const char *position = nullptr;
    std::optional<uint32_t> insetTop, insetRight, insetBottom, insetLeft;
};

// The palette's 26 families and 11 shades, as sRGB bytes with alpha 255; none for any other.
std::optional<Color> paletteColor(std::string_view family, std::string_view shade);

// The platform's name for a font size, or null.
const char *fontSizeSemanticName(FontSize size, Target target);

// The line height of an explicit font size: 1.3 times it, rounded, in 32-bit floats.
float lineHeightPx(float sizePx);

// Appends the record's JSON text.
void writeRecord(std::string &out, const Style &s);

} // namespace tovra::ui::style
