// Applies a style record to a widget: font, foreground, text alignment, truncation, padding,
// frame, background, clip shape, shadow, opacity and hiding. Fields a record leaves out reset the
// widget to its default, so a class removed between passes takes its effect away.
#pragma once

#include "TovraNativeRuntime/widgets/text_style.h"

#include "TovraNativeRuntime/core/style.h"
#include "TovraNativeRuntime/core/theme.h"

#include <QFont>
#include <QMargins>

#include <optional>
#include <string_view>

class QWidget;

namespace tovra::native {

// The appearance of the application palette: dark when the window colour is dark (the
// desktop gives no scheme hint of its own).
Appearance currentAppearance();

// The platform's text styles by name ("largeTitle", "title1" ... "caption2"): their pixel
// size at the default text size, 17 px for "body", and the weight the style has of its own.
std::optional<TextStyleMetrics> textStyleByName(std::string_view name);
// f in a text style (an unknown name keeps its size), with the weight given or the style's.
QFont textStyleFont(QFont f, std::string_view name, std::optional<QFont::Weight> weight = std::nullopt);

// The padding of a style in pixels, 4 per spacing unit.
QMargins styleInsets(const TovraStyle &s);

// A view's own padding (an alert's 10 on every edge): the class style's padding adds to it,
// lying outside it, rather than replacing it. Sets the margins at once, with the padding of
// the class style applied last.
void setOwnPadding(QWidget *w, const QMargins &own);

// Applies the style to w; contentMargins: where the padding goes (a container's layout, or
// the widget's own contents margins when null).
void applyTovraStyle(QWidget *w, const TovraStyle &s);

} // namespace tovra::native
