#include "TovraNativeRuntime/widgets/text_style.h"

#include <array>
#include <utility>

namespace tovra::native {

namespace {

struct Row {
    std::string_view name;
    TextStyle style;
    TextStyleMetrics metrics;
};

constexpr std::array<Row, 11> kRows = {{
    {"largeTitle", TextStyle::largeTitle, {34, QFont::Normal}},
    {"title", TextStyle::title, {28, QFont::Normal}},
    {"title2", TextStyle::title2, {22, QFont::Normal}},
    {"title3", TextStyle::title3, {20, QFont::Normal}},
    {"headline", TextStyle::headline, {17, QFont::DemiBold}},
    {"body", TextStyle::body, {17, QFont::Normal}},
    {"callout", TextStyle::callout, {16, QFont::Normal}},
    {"subheadline", TextStyle::subheadline, {15, QFont::Normal}},
    {"footnote", TextStyle::footnote, {13, QFont::Normal}},
    {"caption", TextStyle::caption, {12, QFont::Normal}},
    {"caption2", TextStyle::caption2, {11, QFont::Normal}},
}};

} // namespace

TextStyleMetrics textStyleMetrics(TextStyle s) {
    for (const Row &r : kRows)
        if (r.style == s)
            return r.metrics;
    return {17, QFont::Normal};
}

std::optional<TextStyle> textStyleNamed(std::string_view name) {
    if (name == "title1")
        return TextStyle::title;
    if (name == "caption1")
        return TextStyle::caption;
    for (const Row &r : kRows)
        if (r.name == name)
            return r.style;
    return std::nullopt;
}

QFont textFont(TextStyle s, const QFont &base, bool monospaced) {
    TextStyleMetrics m = textStyleMetrics(s);
    if (monospaced)
        return monospaceFont(m.px, m.weight);
    QFont f = base;
    f.setPixelSize(m.px);
    f.setWeight(m.weight);
    return f;
}

QFont monospaceFont(int px, QFont::Weight weight) {
    QFont f(kMonospaceFamily);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace tovra::native
