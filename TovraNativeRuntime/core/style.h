// The style record of a node's utility classes. The core's class-name parser writes it as
// JSON; it is decoded strictly into TovraStyle and memoised per exact class string for the
// life of the process. A failure of any kind gives the empty style.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

struct TovraColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const TovraColor &) const = default;
};

struct TovraGradient {
    std::string dir;
    std::optional<TovraColor> from, via, to;
    bool operator==(const TovraGradient &) const = default;
};

struct TovraDimension {
    enum class Case { spacing, px, full, auto_, screen, fit };
    Case kind = Case::auto_;
    uint32_t spacing = 0;
    double px = 0;
    bool operator==(const TovraDimension &) const = default;
};

struct FontMetrics {
    double sizePx = 0, linePx = 0;
    bool operator==(const FontMetrics &) const = default;
};

struct RoundedShape {
    double px = 0;
    bool isPill = false;
    bool operator==(const RoundedShape &) const = default;
};

struct ShadowMetrics {
    double radius = 0, y = 0, opacity = 0;
    bool operator==(const ShadowMetrics &) const = default;
};

// Field, JSON key; in the record's order.
#define TOVRA_STYLE_FIELDS(F)                                                                                          \
    F(bg, "bg") F(fg, "fg") F(borderColor, "border_color") F(gradient, "gradient") F(bgSemantic, "bg_semantic")       \
    F(fgSemantic, "fg_semantic") F(borderSemantic, "border_semantic") F(fontSizeSemantic, "font_size_semantic")      \
    F(w, "w") F(h, "h") F(minW, "min_w") F(maxW, "max_w") F(minH, "min_h") F(maxH, "max_h") F(p, "p") F(pt, "pt")   \
    F(pr, "pr") F(pb, "pb") F(pl, "pl") F(m, "m") F(mt, "mt") F(mr, "mr") F(mb, "mb") F(ml, "ml")                   \
    F(fontSize, "font_size") F(fontWeight, "font_weight") F(textAlign, "text_align")                                 \
    F(textTransform, "text_transform") F(truncate, "truncate") F(rounded, "rounded") F(borderWidth, "border_width") \
    F(opacity, "opacity") F(flex, "flex") F(flexDirection, "flex_direction") F(justify, "justify") F(align, "align") \
    F(gap, "gap") F(hidden, "hidden") F(overflow, "overflow") F(shadow, "shadow") F(position, "position")           \
    F(insetTop, "inset_top") F(insetRight, "inset_right") F(insetBottom, "inset_bottom") F(insetLeft, "inset_left")

struct TovraStyle {
    std::optional<TovraColor> bg, fg, borderColor;
    std::optional<TovraGradient> gradient;
    std::optional<std::string> bgSemantic, fgSemantic, borderSemantic, fontSizeSemantic;
    std::optional<TovraDimension> w, h, minW, maxW, minH, maxH;
    std::optional<uint32_t> p, pt, pr, pb, pl;
    std::optional<uint32_t> m, mt, mr, mb, ml;
    std::optional<FontMetrics> fontSize;
    std::optional<uint16_t> fontWeight;
    std::optional<std::string> textAlign, textTransform;
    bool truncate = false;
    std::optional<RoundedShape> rounded;
    std::optional<uint32_t> borderWidth;
    std::optional<uint8_t> opacity;
    bool flex = false;
    std::optional<std::string> flexDirection, justify, align;
    std::optional<uint32_t> gap;
    bool hidden = false;
    std::optional<std::string> overflow;
    std::optional<ShadowMetrics> shadow;
    std::optional<std::string> position;
    std::optional<uint32_t> insetTop, insetRight, insetBottom, insetLeft;

    bool operator==(const TovraStyle &) const = default;
};

// Strict: "flex", "hidden" and "truncate" must be booleans; every other key may be missing
// or null; unnamed keys are ignored. The error is a description of the first fault.
std::expected<TovraStyle, std::string> decodeTovraStyle(const Value &record);
std::expected<TovraStyle, std::string> decodeTovraStyleText(std::string_view text);
// As the cache does it: a failure logs "[tovra] style decode failed: <description>" once and
// gives the empty style.
TovraStyle styleFromRecordText(std::string_view text);
// The record's JSON form, absent fields left out.
Object styleToJSON(const TovraStyle &s);

// Main thread. Absent or empty: the empty style, without the core or the cache.
TovraStyle parseTovraStyle(std::optional<std::string_view> className);

} // namespace tovra::native
