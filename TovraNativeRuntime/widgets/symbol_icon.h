// Symbol images by name for the renderer's own views (the toast banner): the bundled icon
// set's, and for the filled tone symbols the set lacks a drawing of their own here (any other
// name the set lacks draws a plain circle).
#pragma once

#include <QColor>
#include <QPixmap>

#include <string_view>

namespace tovra::native {

// The symbol of a toast: its UI icon name's when it has one, else the one of its tone.
std::string_view toastSymbol(std::string_view icon, std::string_view color);

// The symbol drawn in a square of px pixels (at the screen's pixel ratio) in the tint.
QPixmap symbolPixmap(std::string_view symbol, int px, const QColor &tint, qreal devicePixelRatio = 1);

} // namespace tovra::native
