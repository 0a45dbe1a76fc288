// Small pieces the store's views share: texts in the system's font roles and colours, chips,
// the icon tile, symbols from the bundled icon set, a small spinner, and the lookup of the
// store's texts. Main thread.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string_view>

namespace tovra::store {

enum class FontRole { largeTitle, title, headline, body, callout, caption, caption2 };
enum class Tone { primary, secondary, tertiary, link };

// The store's text for a key of the text tables ("Install", "v%@" filled with arg).
QString storeText(std::string_view key);
QString storeText(std::string_view key, const QString &arg);

QFont fontFor(FontRole role);
QColor toneColour(const QWidget *w, Tone tone, double alpha = 1.0);
// The palette's window colour darker than its text: the dark appearance.
bool isDarkAppearance(const QWidget *w);

QLabel *textLabel(const QString &text, FontRole role, Tone tone, QWidget *parent = nullptr);
// A capsule with text (and a symbol when given) on a tinted background.
QWidget *chip(const QString &text, FontRole role, double backgroundAlpha, int padX, int padY,
              std::string_view symbol = {}, QWidget *parent = nullptr);
// A symbol of the bundled set at a size, in a tone.
QLabel *symbolLabel(std::string_view symbol, int size, Tone tone, double alpha = 1.0, QWidget *parent = nullptr);
// The rounded tile with the grid symbol that stands in for a missing icon.
QWidget *iconTile(int radius, int symbolSize, QWidget *parent = nullptr);
// A rounded area tinted in the secondary colour, with a symbol or a spinner centred.
QWidget *pictureTile(std::string_view symbol, int symbolSize, bool spinner, QWidget *parent = nullptr);
// A small spinning progress indicator.
QWidget *spinner(QWidget *parent = nullptr, int size = 16);

} // namespace tovra::store
