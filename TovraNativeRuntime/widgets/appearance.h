// Feeds the application palette into the theme: the system colours that QPalette has a role
// for take its colours (for the appearance the palette is in), and a palette change tells
// AppearanceMonitor. Main thread.
#pragma once

namespace tovra::native {

// Reads the palette now and watches for ApplicationPaletteChange (once per process).
void watchApplicationPalette();
// Reads the palette into the system colours; true when any changed.
bool applyApplicationPalette();

} // namespace tovra::native
