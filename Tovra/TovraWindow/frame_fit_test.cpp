#include "Tovra/TovraWindow/frame_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra::host {
namespace {

const Size kMin{280, 320};
const Frame kScreen{0, 0, 1400, 900};
const Frame kRight{1400, 0, 1920, 1080}; // a second screen to the right

struct Case {
    const char *name;
    Frame saved;
    std::vector<Frame> screens;
    Frame want;
};

TEST(FrameFit, FramesAreFittedToTheScreensThereAre) {
    const Case cases[] = {
        {"on the screen: kept", {150, 120, 520, 440}, {kScreen}, {150, 120, 520, 440}},
        {"partly off the right edge, reachable: kept", {1200, 100, 520, 440}, {kScreen}, {1200, 100, 520, 440}},
        {"huge: the screen's size", {0, 0, 30000, 30000}, {kScreen}, {0, 0, 1400, 900}},
        {"huge off the origin: the screen's size, in its place", {200, 100, 32767, 32767}, {kScreen}, {200, 100, 1400, 900}},
        {"below and right of the screen", {3000, 2000, 520, 440}, {kScreen}, {880, 460, 520, 440}},
        {"far up and left", {-5000, -5000, 520, 440}, {kScreen}, {0, 0, 520, 440}},
        {"far left", {-20000, -300, 520, 440}, {kScreen}, {0, 0, 520, 440}},
        {"title above the screen", {100, -200, 520, 440}, {kScreen}, {100, 0, 520, 440}},
        {"a sliver at the left edge", {-500, 100, 520, 440}, {kScreen}, {0, 100, 520, 440}},
        {"smaller than the minimum", {100, 100, 10, 0}, {kScreen}, {100, 100, 280, 320}},
        {"on the second screen: kept", {2000, 300, 800, 600}, {kScreen, kRight}, {2000, 300, 800, 600}},
        {"nearest is the second screen", {5000, 200, 800, 600}, {kScreen, kRight}, {2520, 200, 800, 600}},
        {"larger than the second screen it stands on", {1500, 0, 4000, 4000}, {kScreen, kRight}, {1500, 0, 1920, 1080}},
        {"huge and far off: the screen, wholly", {-40000, 9000, 30000, 30000}, {kScreen}, {0, 0, 1400, 900}},
        {"no screen known: only bounded", {1e300, -1e300, 1e300, 5}, {}, {kMaxOrigin, -kMaxOrigin, kMaxExtent, 320}},
    };
    for (const Case &c : cases) {
        Frame got = fitFrameToScreens(c.saved, kMin, c.screens);
        EXPECT_EQ(got, c.want) << c.name << ": got " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

TEST(FrameFit, TheMinimumWinsOnAScreenSmallerThanIt) {
    Frame got = fitFrameToScreens({0, 0, 5000, 5000}, kMin, {{0, 0, 200, 200}});
    EXPECT_EQ(got, (Frame{0, 0, 280, 320}));
}

TEST(FrameFit, NotANumberIsNeverPassedOn) {
    Frame got = fitFrameToScreens({NAN, INFINITY, NAN, -INFINITY}, kMin, {kScreen});
    EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y));
    EXPECT_EQ(got.width, 280);
    EXPECT_EQ(got.height, 320);
}

} // namespace
} // namespace tovra::host
