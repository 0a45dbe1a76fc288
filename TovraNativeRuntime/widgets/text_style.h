// The renderer's text styles in pixels: the scale that views name by word ("body",
// "caption" ...), with DejaVu Sans Mono as the monospaced face.
#pragma once

#include <QFont>

#include <optional>
#include <string_view>

namespace tovra::native {

enum class TextStyle {
    largeTitle, // 34
    title,      // 28
    title2,     // 22
    title3,     // 20
    headline,   // 17 semibold
    body,       // 17
    callout,    // 16
    subheadline, // 15
    footnote,   // 13
    caption,    // 12
    caption2,   // 11
};

struct TextStyleMetrics {
    int px;
    QFont::Weight weight;
};

TextStyleMetrics textStyleMetrics(TextStyle s);
// The style of a word such as "headline" ("title1" and "caption1" name title and caption);
// nullopt for other words.
std::optional<TextStyle> textStyleNamed(std::string_view name);

inline constexpr const char *kMonospaceFamily = "DejaVu Sans Mono";

// The font of a style on top of base (its family kept unless monospaced).
QFont textFont(TextStyle s, const QFont &base = QFont(), bool monospaced = false);
QFont monospaceFont(int px, QFont::Weight weight = QFont::Normal);

} // namespace tovra::native
