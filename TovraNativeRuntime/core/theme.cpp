#include "TovraNativeRuntime/core/theme.h"

#include <string>

namespace tovra::native {

namespace {

constexpr Rgba rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
constexpr Rgba white(double level, double a = 1) { return {level, level, level, a}; }

struct Named {
    std::string_view name;
    DynamicColor colour;
};

// The fixed palette; the numbered greys and darkGray do not follow the appearance.
std::vector<Named> &systemTable() {
    static std::vector<Named> t = {
        {"systemOrange", {rgb(255, 149, 0), rgb(255, 159, 10)}},
        {"systemBlue", {rgb(0, 122, 255), rgb(10, 132, 255)}},
        {"systemGreen", {rgb(40, 205, 65), rgb(50, 215, 75)}},
        {"systemRed", {rgb(255, 59, 48), rgb(255, 69, 58)}},
        {"systemYellow", {rgb(255, 204, 0), rgb(255, 214, 10)}},
        {"systemPurple", {rgb(175, 82, 222), rgb(191, 90, 242)}},
        {"systemPink", {rgb(255, 45, 85), rgb(255, 55, 95)}},
        {"systemTeal", {rgb(48, 176, 199), rgb(64, 200, 224)}},
        {"systemIndigo", {rgb(88, 86, 214), rgb(94, 92, 230)}},
        {"systemGray", {rgb(142, 142, 147), rgb(152, 152, 157)}},
        {"systemGray2", {white(0.55), white(0.55)}},
        {"systemGray3", {white(0.65), white(0.65)}},
        {"systemGray4", {white(0.75), white(0.75)}},
        {"systemGray5", {white(0.85), white(0.85)}},
        {"systemGray6", {white(0.92), white(0.92)}},
        {"darkGray", {white(1.0 / 3), white(1.0 / 3)}},
        {"labelColor", {white(0, 0.85), white(1, 0.85)}},
    };
    return t;
}

// The desktop colours behind the tokens that are not system colour names.
std::vector<Named> &desktopTable() {
    static std::vector<Named> t = {
        {"windowBackgroundColor", {rgb(236, 236, 236), rgb(50, 50, 50)}},
        {"controlBackgroundColor", {white(1), rgb(30, 30, 30)}},
        {"unemphasizedSelectedContentBackgroundColor", {rgb(220, 220, 220), rgb(70, 70, 70)}},
        {"secondaryLabelColor", {white(0, 0.5), white(1, 0.55)}},
        {"tertiaryLabelColor", {white(0, 0.26), white(1, 0.25)}},
        {"separatorColor", {white(0, 0.1), white(1, 0.1)}},
        {"controlAccentColor", {rgb(0, 122, 255), rgb(10, 132, 255)}},
    };
    return t;
}

const DynamicColor *lookup(std::vector<Named> &table, std::string_view name) {
    for (const Named &n : table)
        if (n.name == name)
            return &n.colour;
    return nullptr;
}

const DynamicColor *anyColour(std::string_view name) {
    if (const DynamicColor *c = lookup(systemTable(), name))
        return c;
    return lookup(desktopTable(), name);
}

Rgba fromChannels(const TovraColor &c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

} // namespace

std::optional<DynamicColor> TvTheme::token(std::string_view name) {
    struct Token {
        std::string_view name, source;
    };
    static constexpr Token kTokens[] = {
        {"bg", "windowBackgroundColor"},
        {"surface", "controlBackgroundColor"},
        {"surface-2", "unemphasizedSelectedContentBackgroundColor"},
        {"fg", "labelColor"},
        {"fg-muted", "secondaryLabelColor"},
        {"fg-subtle", "tertiaryLabelColor"},
        {"border", "separatorColor"},
        {"accent", "controlAccentColor"},
        {"secondary", ""},
        {"success", "systemGreen"},
        {"warning", "systemOrange"},
        {"danger", "systemRed"},
        {"info", "systemBlue"},
    };
    for (const Token &t : kTokens) {
        if (t.name != name)
            continue;
        if (t.source.empty())
            return DynamicColor{{0.42, 0.447, 0.502, 1}, {0.612, 0.639, 0.686, 1}};
        return *anyColour(t.source);
    }
    return std::nullopt;
}

std::optional<DynamicColor> systemColorByName(std::string_view name) {
    if (const DynamicColor *c = lookup(systemTable(), name))
        return *c;
    return std::nullopt;
}

bool setSystemColour(std::string_view name, DynamicColor colour) {
    for (auto *table : {&systemTable(), &desktopTable()})
        for (Named &n : *table)
            if (n.name == name) {
                n.colour = colour;
                return true;
            }
    return false;
}

std::optional<Rgba> resolveColor(const std::optional<TovraColor> &rgba, const std::optional<std::string_view> &name,
                                 Appearance appearance) {
    if (name) {
        if (auto c = systemColorByName(*name))
            return c->resolve(appearance);
        if (auto c = TvTheme::token(*name))
            return c->resolve(appearance);
    }
    if (rgba)
        return fromChannels(*rgba);
    return std::nullopt;
}

std::optional<LinearGradient> linearGradient(const TovraGradient &g) {
    LinearGradient out;
    for (const auto *c : {&g.from, &g.via, &g.to})
        if (*c)
            out.colors.push_back(fromChannels(**c));
    if (out.colors.size() < 2)
        return std::nullopt;
    constexpr Point top{0.5, 0}, bottom{0.5, 1}, leading{0, 0.5}, trailing{1, 0.5};
    constexpr Point topLeading{0, 0}, topTrailing{1, 0}, bottomLeading{0, 1}, bottomTrailing{1, 1};
    struct Dir {
        std::string_view dir;
        Point start, end;
    };
    static constexpr Dir kDirs[] = {
        {"t", bottom, top},
        {"tr", bottomLeading, topTrailing},
        {"r", leading, trailing},
        {"br", topLeading, bottomTrailing},
        {"b", top, bottom},
        {"bl", topTrailing, bottomLeading},
        {"l", trailing, leading},
        {"tl", bottomTrailing, topLeading},
    };
    out.start = leading;
    out.end = trailing;
    for (const Dir &d : kDirs)
        if (d.dir == g.dir) {
            out.start = d.start;
            out.end = d.end;
        }
    return out;
}

AppearanceMonitor &AppearanceMonitor::shared() {
    static AppearanceMonitor m;
    return m;
}

void AppearanceMonitor::systemColorsChanged() {
    ++generation_;
    changed.announce();
}

} // namespace tovra::native
