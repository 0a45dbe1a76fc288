// The bundled icon set by symbol name ("magnifyingglass", "chevron.left", ...): one SVG per
// symbol, built into the program as a Qt resource and drawn into pixmaps tinted with one
// colour. Pixmaps are cached by (symbol, size, colour, device pixel ratio). GUI thread only,
// like every QPixmap.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tovra::icons {

// True when the set holds the symbol.
bool hasIcon(const QString &symbol);
// Every symbol of the set, sorted.
QStringList iconSymbols();

// The symbol drawn into a size-by-size (logical pixels) pixmap in colour, at the device pixel
// ratio given (the screen's when 0). A null pixmap for a symbol the set lacks or a size that
// is not positive; sizes above 512 draw at 512.
QPixmap iconPixmap(const QString &symbol, int size, const QColor &colour, qreal dpr = 0);
// The symbol as an icon in one colour, for buttons, menus and the tray; null for a symbol the
// set lacks.
QIcon iconFor(const QString &symbol, const QColor &colour);

// Drops the cached pixmaps (after a palette change, say). The cache also empties itself when
// it holds too many.
void clearIconCache();

// How many pixmaps were drawn from SVG since the start (a cache miss each); for tests and
// benchmarks.
quint64 iconRasterCount();

} // namespace tovra::icons
