// A saved frame comes from a file anyone of the user's programs may have written, and from a
// session whose screens may be gone: before a window takes it, it is fitted to the screens there
// are now, so that no frame from the file can make a window larger than a screen (a huge window
// is a huge backing store) or put it where nothing of it can be seen or reached.
#pragma once

#include <vector>

#include "Tovra/TovraWindow/open_windows_store.h"
#include "Tovra/TovraWindow/window_key.h"

namespace tovra::host {

// screens: the available area of each screen (no screen: the frame only loses what no screen
// could show, its extents bounded by kMaxExtent). The frame lands on the screen it overlaps most,
// else the nearest; it is at most that screen's size and at least `minimum` (the minimum wins
// where the screen is smaller); a frame of which a reachable part is on that screen (its top edge
// and some of its width and height) keeps its place, any other is moved onto the screen,
// wholly where it fits.
Frame fitFrameToScreens(Frame saved, Size minimum, const std::vector<Frame> &screens);

// The largest extent and the farthest origin a frame keeps when there is no screen to fit it to.
inline constexpr double kMaxExtent = 16384;
inline constexpr double kMaxOrigin = 1 << 20;

} // namespace tovra::host
