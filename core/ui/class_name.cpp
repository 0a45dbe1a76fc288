#include "core/ui/class_name.h"
#include "core/base/ascii.h"

#include "core/ui/number_text.h"

#include <cmath>

namespace tovra::ui::tailwind {

using style::Dim;
using style::FontSize;
using style::Radius;
using style::Shadow;
using style::Style;

namespace {

template <class T> struct Named {
    std::string_view name;
    T value;
};

template <class T, size_t N> std::optional<T> lookup(const Named<T> (&table)[N], std::string_view s) {
    for (const auto &row : table)
        if (row.name == s)
            return row.value;
    return std::nullopt;
}

// Runs once per rule for every token, so the first byte is checked before the rest.
[[gnu::always_inline]] inline bool cut(std::string_view token, std::string_view prefix, std::string_view &rest) {
    if (token.size() < prefix.size() || token[0] != prefix[0] || !token.starts_with(prefix))
        return false;
    rest = token.substr(prefix.size());
    return true;
}

constexpr Named<float> kWidths[] = {{"xs", 320},  {"sm", 384},  {"md", 448},  {"lg", 512},
                                    {"xl", 576},  {"2xl", 672}, {"3xl", 768}, {"4xl", 896},
                                    {"5xl", 1024}, {"6xl", 1152}, {"7xl", 1280}};
constexpr Named<Dim::Kind> kDimWords[] = {
    {"full", Dim::Kind::Full}, {"auto", Dim::Kind::Auto}, {"screen", Dim::Kind::Screen}, {"fit", Dim::Kind::Fit}};
constexpr Named<FontSize> kFontSizes[] = {
    {"xs", FontSize::Xs},    {"sm", FontSize::Sm},    {"base", FontSize::Base}, {"lg", FontSize::Lg},
    {"xl", FontSize::Xl},    {"2xl", FontSize::X2l},  {"3xl", FontSize::X3l},   {"4xl", FontSize::X4l},
    {"5xl", FontSize::X5l},  {"6xl", FontSize::X6l},  {"7xl", FontSize::X7l},   {"8xl", FontSize::X8l},
    {"9xl", FontSize::X9l}};
constexpr Named<Radius> kRadii[] = {{"none", Radius::None},
                                    {"sm", Radius::Sm},
                                    {"default", Radius::Default},
                                    {"md", Radius::Md},
                                    {"lg", Radius::Lg},
                                    {"xl", Radius::Xl},
                                    {"2xl", Radius::X2l},
                                    {"3xl", Radius::X3l},
                                    {"full", Radius::Full},
                                    {"[var(--tv-radius)]", Radius::Default},
                                    {"[var(--tv-radius-sm)]", Radius::Sm},
                                    {"[var(--tv-radius-lg)]", Radius::Lg},
                                    {"[var(--tv-radius-full)]", Radius::Full}};
constexpr Named<Shadow> kShadows[] = {{"none", Shadow::None}, {"sm", Shadow::Sm}, {"md", Shadow::Md},
                                      {"lg", Shadow::Lg},     {"xl", Shadow::Xl}, {"2xl", Shadow::X2l},
                                      {"inner", Shadow::Inner}};
constexpr Named<uint16_t> kWeights[] = {{"thin", 100},   {"extralight", 200}, {"light", 300},
                                        {"normal", 400}, {"medium", 500},     {"semibold", 600},
                                        {"bold", 700},   {"extrabold", 800},  {"black", 900}};
constexpr Named<float> kTracking[] = {{"tighter", -0.05f}, {"tight", -0.025f}, {"normal", 0.0f},
                                      {"wide", 0.025f},    {"wider", 0.05f},   {"widest", 0.1f}};
constexpr Named<const char *> kWhitespace[] = {
    {"normal", "normal"}, {"nowrap", "nowrap"}, {"pre", "pre"}, {"pre-wrap", "pre_wrap"}, {"pre-line", "pre_line"}};
constexpr Named<const char *> kDirections[] = {
    {"row", "row"}, {"col", "col"}, {"row-reverse", "row_reverse"}, {"col-reverse", "col_reverse"}};
constexpr std::string_view kGradientDirs[] = {"t", "tr", "r", "br", "b", "bl", "l", "tl"};
constexpr std::string_view kTextAligns[] = {"left", "right", "center", "justify"};
constexpr std::string_view kFamilies[] = {"sans", "serif", "mono"};
constexpr std::string_view kAligns[] = {"start", "end", "center", "stretch", "baseline"};
constexpr std::string_view kJustifies[] = {"start", "end", "center", "between", "around", "evenly"};
constexpr std::string_view kOverflows[] = {"visible", "hidden", "scroll", "auto"};
constexpr std::string_view kPositions[] = {"static", "relative", "absolute", "fixed", "sticky"};
constexpr std::string_view kThemeColors[] = {"surface-2", "surface", "bg",        "fg",      "fg-muted",
                                        "fg-subtle", "border",  "accent",    "secondary", "success",
                                        "warning",   "danger",  "info"};
constexpr std::string_view kGrays[] = {"gray", "zinc", "slate", "stone", "neutral"};

// The fixed name of a list that equals s, for fields that keep a name; null when none.
template <size_t N> const char *member(const std::string_view (&list)[N], std::string_view s) {
    for (std::string_view name : list)
        if (s == name)
            return name.data(); // a literal, so NUL-terminated
    return nullptr;
}

const char *paletteSemantic(std::string_view family, std::string_view shade, Target target) {
    struct Accent {
        std::string_view family;
        const char *apple, *android;
    };
    static constexpr Accent kAccents[] = {
        {"red", "systemRed", "error"},          {"orange", "systemOrange", "tertiary"},
        {"yellow", "systemYellow", nullptr},     {"green", "systemGreen", "secondary"},
        {"blue", "systemBlue", "primary"},       {"purple", "systemPurple", nullptr},
        {"pink", "systemPink", nullptr},         {"teal", "systemTeal", nullptr},
        {"indigo", "systemIndigo", nullptr}};
    struct GrayShade {
        std::string_view shade;
        const char *apple, *android;
    };
    static constexpr GrayShade kGrayShades[] = {{"100", "systemGray6", "surfaceContainerLowest"},
                                                {"200", "systemGray6", "surfaceContainerLowest"},
                                                {"300", "systemGray5", "surfaceContainerLow"},
                                                {"400", "systemGray4", "surfaceContainer"},
                                                {"500", "systemGray3", "surfaceContainerHigh"},
                                                {"600", "systemGray2", "surfaceContainerHighest"},
                                                {"700", "systemGray", "surfaceVariant"},
                                                {"800", "darkGray", "onSurfaceVariant"},
                                                {"900", "labelColor", "onSurface"},
                                                {"950", "labelColor", "onSurface"}};
    if (target == Target::Web)
        return nullptr;
    bool apple = target == Target::Apple;
    if (shade == "500")
        for (const Accent &a : kAccents)
            if (a.family == family)
                return apple ? a.apple : a.android;
    for (std::string_view g : kGrays) {
        if (g != family)
            continue;
        for (const GrayShade &s : kGrayShades)
            if (s.shade == shade)
                return apple ? s.apple : s.android;
    }
    return nullptr;
}

} // namespace

std::optional<uint32_t> parseUnsigned(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '_' || s.back() == '_')
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        if (v > UINT32_MAX)
            return std::nullopt;
    }
    if (negative && v != 0)
        return std::nullopt;
    return uint32_t(v);
}

std::optional<float> parseArbitraryPx(std::string_view s) {
    if (s.size() < 2 || s.front() != '[' || s.back() != ']')
        return std::nullopt;
    s = s.substr(1, s.size() - 2);
    float factor = 1;
    if (s.ends_with("px")) {
        s.remove_suffix(2);
    } else if (s.ends_with("rem")) {
        s.remove_suffix(3);
        factor = 16;
    } else {
        return std::nullopt;
    }
    auto n = parseFloat32Text(s);
    if (!n)
        return std::nullopt;
    float px = *n * factor;
    if (!std::isfinite(px))
        return std::nullopt;
    return px;
}

std::optional<Dim> parseDimension(std::string_view s) {
    if (auto u = parseUnsigned(s))
        return Dim{Dim::Kind::Spacing, *u, 0};
    if (auto w = lookup(kWidths, s))
        return Dim{Dim::Kind::Px, 0, *w};
    if (auto k = lookup(kDimWords, s))
        return Dim{*k, 0, 0};
    if (auto px = parseArbitraryPx(s))
        return Dim{Dim::Kind::Px, 0, *px};
    return std::nullopt;
}

std::optional<Color> parseHexColor(std::string_view s) {
    if (s.size() < 3 || !s.starts_with("[#") || s.back() != ']')
        return std::nullopt;
    std::string_view hex = s.substr(2, s.size() - 3);
    size_t n = hex.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    uint8_t bytes[4] = {0, 0, 0, 255};
    size_t digits = n <= 4 ? 1 : 2;
    for (size_t i = 0; i < n / digits; ++i) {
        int hi = hexDigitValue(hex[i * digits]);
        int lo = digits == 2 ? hexDigitValue(hex[i * digits + 1]) : hi;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[i] = uint8_t(hi * 16 + lo); // a single digit d stands for d * 17
    }
    return Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

namespace {

struct PaletteHit {
    Color color;
    std::string_view family, shade;
};

std::optional<PaletteHit> parsePalette(std::string_view s) {
    size_t dash = s.rfind('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    std::string_view family = s.substr(0, dash), shade = s.substr(dash + 1);
    auto c = style::paletteColor(family, shade);
    if (!c)
        return std::nullopt;
    return PaletteHit{*c, family, shade};
}

} // namespace

std::optional<Color> parseColorValue(std::string_view s) {
    if (auto c = parseHexColor(s))
        return c;
    if (s == "black")
        return Color{0, 0, 0, 255};
    if (s == "white")
        return Color{255, 255, 255, 255};
    if (s == "transparent")
        return Color{0, 0, 0, 0};
    if (auto p = parsePalette(s))
        return p->color;
    return std::nullopt;
}

std::optional<ResolvedColor> parseColorValueResolved(std::string_view s, Target target) {
    std::string_view name;
    if (cut(s, "[var(--tv-", name)) {
        if (!name.ends_with(")]"))
            return std::nullopt;
        const char *theme = member(kThemeColors, name.substr(0, name.size() - 2));
        if (theme == nullptr)
            return std::nullopt;
        return ResolvedColor{Color{0, 0, 0, 255}, theme};
    }
    if (auto p = parsePalette(s))
        return ResolvedColor{p->color, paletteSemantic(p->family, p->shade, target)};
    if (auto c = parseColorValue(s))
        return ResolvedColor{*c, nullptr};
    return std::nullopt;
}

namespace {

class Parser {
public:
    explicit Parser(Target target) : target_(target) {}

    void token(std::string_view t) {
        if (t.starts_with('!'))
            t.remove_prefix(1);
        if (t.empty() || t.starts_with('[') || t.find(':') != std::string_view::npos)
            return;
        if (!exact(t))
            prefixed(t);
    }

    Style style;

private:
    bool exact(std::string_view t) {
        Style &s = style;
        if (t == "flex")
            s.flex = true;
        else if (t == "hidden")
            s.hidden = true;
        else if (t == "border")
            s.borderWidth = 1;
        else if (t == "rounded")
            s.rounded = Radius::Default;
        else if (t == "truncate")
            s.truncate = true;
        else if (t == "flex-wrap")
            s.flex = true, s.flexWrap = "wrap";
        else if (t == "flex-nowrap")
            s.flex = true, s.flexWrap = "nowrap";
        else if (t == "flex-wrap-reverse")
            s.flex = true, s.flexWrap = "wrap_reverse";
        else if (t == "uppercase" || t == "lowercase" || t == "capitalize")
            s.textTransform = t == "uppercase" ? "uppercase" : t == "lowercase" ? "lowercase" : "capitalize";
        else if (t == "normal-case")
            s.textTransform = "none";
        else if (t == "underline")
            s.textDecoration = "underline";
        else if (t == "line-through")
            s.textDecoration = "line_through";
        else if (t == "no-underline")
            s.textDecoration = "none";
        else if (t == "select-none")
            s.userSelectNone = true;
        else if (t == "select-all" || t == "select-text" || t == "select-auto")
            s.userSelectNone = false;
        else if (t == "tabular-nums")
            s.tabularNums = true;
        else if (t == "proportional-nums")
            s.tabularNums = false;
        else if (t == "transition" || (t.size() >= 9 && t.starts_with("duration-")))
            ; // transitions are the renderer's own
        else
            return false;
        return true;
    }

    style::Gradient &gradient() {
        if (!style.gradient)
            style.gradient = style::Gradient{};
        return *style.gradient;
    }

    void prefixed(std::string_view t) {
        Style &s = style;
        std::string_view v;
        if (cut(t, "ease-", v) || cut(t, "delay-", v) || cut(t, "animate-", v))
            return;
        if (cut(t, "bg-gradient-to-", v) || cut(t, "bg-linear-to-", v)) {
            if (const char *dir = member(kGradientDirs, v))
                gradient().dir = dir;
            return;
        }
        if (cut(t, "from-", v) || cut(t, "via-", v) || cut(t, "to-", v)) {
            if (auto c = parseColorValue(v)) {
                auto &g = gradient();
                (t[0] == 'f' ? g.from : t[0] == 'v' ? g.via : g.to) = *c;
            }
            return;
        }
        if (cut(t, "bg-gradient-", v))
            return;
        if (t == "shrink" || t == "grow" || t == "ring" || cut(t, "shrink-", v) || cut(t, "grow-", v) ||
            cut(t, "leading-", v) || cut(t, "ring-", v))
            return;
        if (const char *pos = member(kPositions, t)) {
            s.position = pos;
            return;
        }
        if (cut(t, "top-", v))
            return setUnsigned(s.insetTop, v);
        if (cut(t, "bottom-", v))
            return setUnsigned(s.insetBottom, v);
        if (cut(t, "left-", v))
            return setUnsigned(s.insetLeft, v);
        if (cut(t, "right-", v))
            return setUnsigned(s.insetRight, v);
        if (cut(t, "inset-", v) || t == "z" || cut(t, "z-", v))
            return;
        if (t == "shadow") {
            s.shadow = Shadow::Default;
            return;
        }
        if (cut(t, "shadow-", v)) {
            if (v.find('/') != std::string_view::npos)
                s.shadow = Shadow::Default;
            else if (auto size = lookup(kShadows, v))
                s.shadow = *size;
            else if (parseColorValue(v) || v.starts_with('['))
                s.shadow = Shadow::Default;
            return;
        }
        if (cut(t, "bg-", v)) {
            if (auto c = parseColorValueResolved(v, target_))
                s.bg = c->color, s.bgSemantic = c->semantic;
            return;
        }
        if (cut(t, "border-", v)) {
            if (auto c = parseColorValueResolved(v, target_))
                s.borderColor = c->color, s.borderSemantic = c->semantic;
            else if (auto u = parseUnsigned(v))
                s.borderWidth = *u;
            return;
        }
        if (cut(t, "rounded-", v)) {
            if (auto r = lookup(kRadii, v))
                s.rounded = *r;
            return;
        }
        if (cut(t, "text-", v))
            return text(v);
        if (cut(t, "font-", v)) {
            if (auto w = lookup(kWeights, v))
                s.fontWeight = *w;
            else if (const char *f = member(kFamilies, v))
                s.fontFamily = f;
            return;
        }
        if (cut(t, "whitespace-", v)) {
            if (auto w = lookup(kWhitespace, v))
                s.whitespace = *w;
            return;
        }
        if (cut(t, "tracking-", v)) {
            if (auto l = lookup(kTracking, v))
                s.letterSpacing = *l;
            return;
        }
        if (t == "flex-1" || t == "flex-auto") {
            s.flexGrow = 1;
            return;
        }
        if (t == "flex-none" || t == "flex-initial") {
            s.flexGrow = 0;
            return;
        }
        if (cut(t, "opacity-", v)) {
            if (auto u = parseUnsigned(v))
                s.opacity = uint8_t(*u > 100 ? 100 : *u);
            return;
        }
        if (cut(t, "flex-", v)) {
            s.flex = true;
            if (auto d = lookup(kDirections, v))
                s.flexDirection = *d;
            return;
        }
        if (cut(t, "items-", v)) {
            if (const char *a = member(kAligns, v))
                s.align = a;
            return;
        }
        if (cut(t, "justify-", v)) {
            if (const char *j = member(kJustifies, v))
                s.justify = j;
            return;
        }
        if (cut(t, "gap-", v))
            return setUnsigned(s.gap, v);
        if (cut(t, "overflow-", v)) {
            if (const char *o = member(kOverflows, v))
                s.overflow = o;
            return;
        }
        const std::pair<std::string_view, std::optional<Dim> Style::*> dims[] = {
            {"min-w-", &Style::minW}, {"max-w-", &Style::maxW}, {"min-h-", &Style::minH},
            {"max-h-", &Style::maxH}, {"w-", &Style::w},        {"h-", &Style::h}};
        for (const auto &[prefix, field] : dims) {
            if (cut(t, prefix, v)) {
                if (auto d = parseDimension(v))
                    s.*field = *d;
                return;
            }
        }
        if (t == "mx-auto" || t == "my-auto" || t == "m-auto") {
            s.mxAuto = s.mxAuto || t != "my-auto";
            s.myAuto = s.myAuto || t != "mx-auto";
            return;
        }
        spacing(t);
    }

    void text(std::string_view v) {
        Style &s = style;
        if (auto size = lookup(kFontSizes, v)) {
            s.fontSize = *size;
            s.fontSizeSemantic = style::fontSizeSemanticName(*size, target_);
        } else if (const char *a = member(kTextAligns, v)) {
            s.textAlign = a;
        } else if (auto c = parseColorValueResolved(v, target_)) {
            s.fg = c->color, s.fgSemantic = c->semantic;
        } else if (auto px = parseArbitraryPx(v); px && *px > 0 && std::isfinite(style::lineHeightPx(*px))) {
            s.fontPx = *px; // a size whose line height overflows would write no JSON number
        }
    }

    void spacing(std::string_view t) {
        using Field = std::optional<uint32_t> Style::*;
        struct Rule {
            std::string_view prefix;
            Field a, b;
        };
        static constexpr Rule kRules[] = {
            {"p-", &Style::p, nullptr},     {"px-", &Style::pl, &Style::pr}, {"py-", &Style::pt, &Style::pb},
            {"pt-", &Style::pt, nullptr},   {"pr-", &Style::pr, nullptr},    {"pb-", &Style::pb, nullptr},
            {"pl-", &Style::pl, nullptr},   {"m-", &Style::m, nullptr},      {"mx-", &Style::ml, &Style::mr},
            {"my-", &Style::mt, &Style::mb}, {"mt-", &Style::mt, nullptr},   {"mr-", &Style::mr, nullptr},
            {"mb-", &Style::mb, nullptr},   {"ml-", &Style::ml, nullptr}};
        std::string_view v;
        for (const Rule &r : kRules) {
            if (!cut(t, r.prefix, v))
                continue;
            if (auto u = parseUnsigned(v)) {
                style.*r.a = *u;
                if (r.b)
                    style.*r.b = *u;
            }
            return;
        }
    }

    void setUnsigned(std::optional<uint32_t> &field, std::string_view v) {
        if (auto u = parseUnsigned(v))
            field = *u;
    }

    Target target_;
};

bool isCut(char c) { return c == ' ' || c == '\t' || c == '\n'; }

} // namespace

Style parse(std::string_view classes, Target target) {
    Parser p(target);
    size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && isCut(classes[i]))
            ++i;
        size_t start = i;
        while (i < classes.size() && !isCut(classes[i]))
            ++i;
        if (i > start)
            p.token(classes.substr(start, i - start));
    }
    return p.style;
}

std::string parseClassName(std::string_view classes, Target target) {
    std::string out;
    out.reserve(1024);
    style::writeRecord(out, parse(classes, target));
    return out;
}

} // namespace tovra::ui::tailwind
