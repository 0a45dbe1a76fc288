#include "TovraNativeRuntime/core/shadow_blur.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace tovra::native;

namespace {

// A w x h mask with an opaque square of side s in its middle.
std::vector<uint8_t> square(int w, int h, int s) {
    std::vector<uint8_t> a(size_t(w) * h, 0);
    for (int y = (h - s) / 2; y < (h + s) / 2; ++y)
        for (int x = (w - s) / 2; x < (w + s) / 2; ++x)
            a[size_t(y) * w + x] = 255;
    return a;
}

long mass(const std::vector<uint8_t> &a) { return std::accumulate(a.begin(), a.end(), 0L); }

} // namespace

TEST(ShadowBlur, SpreadsTheShapeWithinItsReachAndKeepsItsMass) {
    const int w = 96, h = 96, s = 32;
    auto a = square(w, h, s);
    long before = mass(a);
    blurAlpha(a, w, h, 10);
    auto at = [&](int x, int y) { return int(a[size_t(y) * w + x]); };
    // The middle stays opaque, the edge is half covered, outside the shape it fades out.
    EXPECT_GT(at(48, 48), 240);
    EXPECT_NEAR(at(48, 32), 128, 30);
    EXPECT_GT(at(48, 28), 0);
    EXPECT_LT(at(48, 28), at(48, 32));
    EXPECT_EQ(at(48, 32 - shadowReach(10) - 1), 0);
    // Symmetric, and no coverage is made or lost away from the mask's edges.
    EXPECT_EQ(at(48, 28), at(48, 67));
    EXPECT_EQ(at(28, 48), at(67, 48));
    EXPECT_NEAR(double(mass(a)), double(before), before * 0.02);
}

TEST(ShadowBlur, SmallRadiiEmptyMasksAndHugeRadii) {
    auto a = square(16, 16, 4);
    auto same = a;
    blurAlpha(a, 16, 16, 0.5);
    EXPECT_EQ(a, same);
    std::vector<uint8_t> empty;
    blurAlpha(empty, 0, 0, 8);
    EXPECT_TRUE(empty.empty());
    // A mask shorter than its size says is left alone rather than read past its end.
    std::vector<uint8_t> shorter(10, 255);
    blurAlpha(shorter, 16, 16, 8);
    EXPECT_EQ(shorter, std::vector<uint8_t>(10, 255));
    // A radius far past any sensible one is bounded and still spreads the mask.
    blurAlpha(a, 16, 16, 1e12);
    EXPECT_LT(a[size_t(8) * 16 + 8], 255);
    EXPECT_EQ(shadowReach(1e12), shadowReach(200));
}
