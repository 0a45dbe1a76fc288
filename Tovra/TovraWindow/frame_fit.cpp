#include "Tovra/TovraWindow/frame_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra::host {
namespace {

// So much of a window must show to be reached with a pointer: its title and a corner to drag.
constexpr double kReachWidth = 100, kReachHeight = 50;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

double overlapArea(const Frame &a, const Frame &b) {
    return overlap(a.x, a.x + a.width, b.x, b.x + b.width) * overlap(a.y, a.y + a.height, b.y, b.y + b.height);
}

// Distance from the frame's centre to the nearest point of the screen.
double distance(const Frame &f, const Frame &s) {
    double cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    double dx = std::max({s.x - cx, 0.0, cx - (s.x + s.width)});
    double dy = std::max({s.y - cy, 0.0, cy - (s.y + s.height)});
    return std::hypot(dx, dy);
}

const Frame &landing(const Frame &f, const std::vector<Frame> &screens) {
    const Frame *best = &screens.front();
    double bestArea = -1, bestDistance = std::numeric_limits<double>::infinity();
    for (const Frame &s : screens) {
        double area = overlapArea(f, s);
        if (area > bestArea || (area == 0 && bestArea == 0 && distance(f, s) < bestDistance)) {
            if (area == 0)
                bestDistance = distance(f, s);
            bestArea = area;
            best = &s;
        }
    }
    return *best;
}

double clampExtent(double v, double minimum, double room) {
    return std::max(minimum, std::min(v, std::max(room, minimum)));
}

} // namespace

Frame fitFrameToScreens(Frame saved, Size minimum, const std::vector<Frame> &screens) {
    double minW = std::clamp(finiteOr(minimum.width, 0), 0.0, kMaxExtent);
    double minH = std::clamp(finiteOr(minimum.height, 0), 0.0, kMaxExtent);
    Frame f;
    f.x = std::clamp(finiteOr(saved.x, 0), -kMaxOrigin, kMaxOrigin);
    f.y = std::clamp(finiteOr(saved.y, 0), -kMaxOrigin, kMaxOrigin);
    f.width = clampExtent(finiteOr(saved.width, minW), minW, kMaxExtent);
    f.height = clampExtent(finiteOr(saved.height, minH), minH, kMaxExtent);
    if (screens.empty())
        return f;

    const Frame &s = landing(f, screens);
    f.width = clampExtent(f.width, minW, s.width);
    f.height = clampExtent(f.height, minH, s.height);
    // Reachable: enough of it shows, and its top edge, where its title is, is on the screen.
    double shownW = overlap(f.x, f.x + f.width, s.x, s.x + s.width);
    double shownH = overlap(f.y, f.y + f.height, s.y, s.y + s.height);
    bool reachable = shownW >= std::min(f.width, kReachWidth) && shownH >= std::min(f.height, kReachHeight) &&
                     f.y >= s.y && f.y < s.y + s.height;
    if (reachable)
        return f;
    f.x = std::clamp(f.x, s.x, std::max(s.x, s.x + s.width - f.width));
    f.y = std::clamp(f.y, s.y, std::max(s.y, s.y + s.height - f.height));
    return f;
}

} // namespace tovra::host
