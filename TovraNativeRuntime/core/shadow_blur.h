// The soft edge of a drop shadow: a Gaussian blur of an alpha mask, approximated by three
// box passes per direction. Toolkit-free, so the widget layer only hands it pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace tovra::native {

// How far a shadow of this blur radius reaches past the shape, in pixels.
int shadowReach(double radius);

// Blurs a width x height mask (one byte per pixel, rows packed) in place. The radius is the
// shadow's blur radius: the Gaussian's standard deviation is half of it. A radius below one
// pixel, or an empty mask, leaves it as it is.
void blurAlpha(std::vector<uint8_t> &alpha, int width, int height, double radius);

} // namespace tovra::native
