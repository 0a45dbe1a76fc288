#include "TovraNativeRuntime/core/shadow_blur.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tovra::native {

namespace {

// Past this a blur costs more than it shows; a style can ask for any number.
constexpr double kMaxRadius = 200;

// The half widths of three boxes whose sequence approximates a Gaussian of sigma.
std::array<int, 3> boxHalfWidths(double sigma) {
    double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    int upper = lower + 2;
    double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = std::max(0, ((i < m ? lower : upper) - 1) / 2);
    return out;
}

// One box pass along a line of n samples spaced by step; edges count as transparent.
void boxLine(const uint8_t *in, uint8_t *out, int n, int step, int half) {
    int window = 2 * half + 1;
    int sum = 0;
    for (int i = 0; i <= half && i < n; ++i)
        sum += in[i * step];
    for (int i = 0; i < n; ++i) {
        out[i * step] = uint8_t((sum + window / 2) / window);
        int enter = i + half + 1, leave = i - half;
        if (enter < n)
            sum += in[enter * step];
        if (leave >= 0)
            sum -= in[leave * step];
    }
}

} // namespace

int shadowReach(double radius) { return int(std::ceil(std::clamp(radius, 0.0, kMaxRadius) * 1.5)); }

void blurAlpha(std::vector<uint8_t> &alpha, int width, int height, double radius) {
    radius = std::min(radius, kMaxRadius);
    if (radius < 1 || width <= 0 || height <= 0 || alpha.size() < size_t(width) * size_t(height))
        return;
    std::vector<uint8_t> tmp(alpha.size());
    for (int half : boxHalfWidths(radius / 2)) {
        if (half == 0)
            continue;
        for (int y = 0; y < height; ++y)
            boxLine(alpha.data() + size_t(y) * width, tmp.data() + size_t(y) * width, width, 1, half);
        for (int x = 0; x < width; ++x)
            boxLine(tmp.data() + x, alpha.data() + x, height, width, half);
    }
}

} // namespace tovra::native
