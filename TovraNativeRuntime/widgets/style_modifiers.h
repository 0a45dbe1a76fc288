// Applies a style record to a widget: font, foreground, text alignment, truncation, padding,
// frame, background, clip shape, opacity and hiding. Fields a record leaves out reset the
// widget to its default, so a class removed between passes takes its effect away.
#pragma once

#include "TovraNativeRuntime/core/style.h"
#include "TovraNativeRuntime/core/theme.h"

#include <QMargins>

class QWidget;

namespace tovra::native {

// The appearance of the application palette: dark when the window colour is dark (the
// desktop gives no scheme hint of its own).
Appearance currentAppearance();

// The padding of a style in pixels, 4 per spacing unit.
QMargins styleInsets(const TovraStyle &s);

// Applies the style to w; contentMargins: where the padding goes (a container's layout, or
// the widget's own contents margins when null).
void applyTovraStyle(QWidget *w, const TovraStyle &s);

} // namespace tovra::native
