// The renderer's palette: thirteen theme tokens and the system colour names, each a colour
// per appearance. The system colours are a fixed light and dark table until the host feeds
// in the desktop's palette (setSystemColour). Colours are sRGB, channels 0 to 1.
#pragma once

#include "TovraNativeRuntime/core/signal.h"
#include "TovraNativeRuntime/core/style.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovra::native {

enum class Appearance { light, dark };

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba &) const = default;
};

// A colour that follows the appearance.
struct DynamicColor {
    Rgba light, dark;
    Rgba resolve(Appearance a) const { return a == Appearance::dark ? dark : light; }
};

struct TvTheme {
    // "bg", "surface", "surface-2", "fg", "fg-muted", "fg-subtle", "border", "accent",
    // "secondary", "success", "warning", "danger", "info"; any other name gives none.
    static std::optional<DynamicColor> token(std::string_view name);
};

// System colour names ("systemRed", "systemGray3", "labelColor", ...), matched exactly.
std::optional<DynamicColor> systemColorByName(std::string_view name);
// The host's desktop palette replaces the fixed value of a system colour (the tokens built
// on it follow). Main thread. False for a name the table lacks.
bool setSystemColour(std::string_view name, DynamicColor colour);

// A name that resolves wins; otherwise the RGBA value; otherwise none.
std::optional<Rgba> resolveColor(const std::optional<TovraColor> &rgba, const std::optional<std::string_view> &name,
                                 Appearance appearance);

struct Point {
    double x = 0, y = 0; // x towards the trailing edge, y down, both 0 to 1
    bool operator==(const Point &) const = default;
};

struct LinearGradient {
    std::vector<Rgba> colors; // evenly spaced
    Point start, end;
};

// None with fewer than two colours.
std::optional<LinearGradient> linearGradient(const TovraGradient &g);

// Tells views that the system colours changed: accentGeneration grows by one per change.
class AppearanceMonitor {
public:
    static AppearanceMonitor &shared();
    uint64_t accentGeneration() const { return generation_; }
    // The host calls this when the desktop's colours change. Main thread.
    void systemColorsChanged();
    Signal changed;

private:
    uint64_t generation_ = 0;
};

} // namespace tovra::native
