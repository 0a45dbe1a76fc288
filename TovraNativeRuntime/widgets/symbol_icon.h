// Symbol images by name for the renderer's own views (the toast banner). Until the bundled
// icon set is linked in, the four tone symbols are painted here and any other name draws a
// plain circle; this is the one place that set will be plugged into.
#pragma once

#include <QColor>
#include <QPixmap>

#include <string_view>

namespace tovra::native {

// The symbol of a toast: its icon name when it has one, else the one of its tone.
std::string_view toastSymbol(std::string_view icon, std::string_view color);

// The symbol drawn in a square of px pixels (at the screen's pixel ratio) in the tint.
QPixmap symbolPixmap(std::string_view symbol, int px, const QColor &tint, qreal devicePixelRatio = 1);

} // namespace tovra::native
