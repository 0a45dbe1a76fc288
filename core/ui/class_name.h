// The utility-class parser: turns one class list ("flex p-4 text-sm bg-blue-500") into one
// style value over a closed vocabulary. A token it doesn't know, or a known prefix whose
// value doesn't read, changes nothing and is not reported. Keeps nothing between calls.
#pragma once

#include "core/ui/style.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::ui::tailwind {

using style::Color;
using style::Target;

// Decimal digits up to 4294967295; a leading "+", "_" between digits, "-" only before zeros.
std::optional<uint32_t> parseUnsigned(std::string_view s);
// "[<number>px]" or "[<number>rem]" (16 px each), the number read as a 32-bit float; only
// finite results, so the record never holds a number JSON cannot write.
std::optional<float> parseArbitraryPx(std::string_view s);
std::optional<style::Dim> parseDimension(std::string_view s);
// "[#rgb]", "[#rgba]", "[#rrggbb]", "[#rrggbbaa]".
std::optional<Color> parseHexColor(std::string_view s);
// Hexadecimal, black/white/transparent or a palette colour; no semantic name.
std::optional<Color> parseColorValue(std::string_view s);

struct ResolvedColor {
    Color color;
    const char *semantic = nullptr;
};
// Also "[var(--tv-<name>)]", and the target's semantic names for palette colours.
std::optional<ResolvedColor> parseColorValueResolved(std::string_view s, Target target);

// The style value of a whole class list.
style::Style parse(std::string_view classes, Target target);

// The class list's style record as JSON text.
std::string parseClassName(std::string_view classes, Target target);

} // namespace tovra::ui::tailwind
