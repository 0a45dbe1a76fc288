// A tray label as the runtime's tray builder gives it ("label_ir"): text lines, symbols,
// images, bars, gauges and sparklines in horizontal and vertical stacks, measured here and
// drawn by the platform into the tray icon, scaled to 84 % of the bar height when taller.
// Pure functions; the platform measures text ink and decodes images (TrayLabelMeasurer).
#pragma once

#include "Tovra/TovraWindow/window_key.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

enum class FontWeight { regular, medium, semibold, bold };

struct LabelColor {
    enum class Kind { accent, orange, red, green, secondary, rgb };
    Kind kind = Kind::accent;
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const LabelColor &) const = default;
};

class TrayLabelMeasurer {
public:
    virtual ~TrayLabelMeasurer() = default;
    // The ink box of one line (the glyphs' visible pixels), none when it has no ink.
    virtual std::optional<Size> inkTile(const std::string &line, double fontSize, FontWeight weight, bool mono) = 0;
    // Width and height of the decoded image, none when the bytes are no image.
    virtual std::optional<Size> imageSize(const std::string &bytes) = 0;
};

struct LabelBox {
    std::string kind; // "" for kinds drawn as nothing
    native::Value node;
    double w = 0, h = 0;
    std::vector<LabelBox> kids;
    std::vector<std::string> lines; // text: the lines with ink, in order
    std::vector<Size> tiles;        // their ink sizes
    std::optional<std::string> imageBytes;
    std::optional<LabelColor> color;
    double fontSize = 13;
    FontWeight weight = FontWeight::semibold;
    bool mono = true;
};

namespace TrayLabel {

constexpr size_t kMaxImageBytes = 4u << 20;
constexpr int kMaxDepth = 32; // deeper stacks draw as nothing

// A number member: numbers as they are, booleans 1 or 0, else none.
std::optional<double> num(const native::Value &node, std::string_view name);
FontWeight fontWeight(const native::Value *v);
std::optional<LabelColor> colorToken(const native::Value *v);
std::optional<LabelColor> hexColor(std::string_view text);
// A data URL (base64 after its first comma) or a regular file, each of at most 4 MiB.
std::optional<std::string> decodeSrc(const std::string &src);

LabelBox measure(const native::Value &node, TrayLabelMeasurer &m, int depth = 0);
// The nodes in a vstack with gap 1.
LabelBox root(const std::vector<native::Value> &nodes, TrayLabelMeasurer &m);
double scaleFor(const LabelBox &root, double barHeight);
Size contentSize(const std::vector<native::Value> &nodes, double barHeight, TrayLabelMeasurer &m);
// The filled fraction of a bar or gauge.
double fraction(const native::Value &node);
// The label as it shows at epochMs: a text node with a live directive ("live": "now" or
// "countdown") gets that directive's text as its "s", as a live text view would show it.
std::vector<native::Value> evaluated(const std::vector<native::Value> &nodes, int64_t epochMs);
// The shortest redraw period of the label's live texts in ms; none without any.
std::optional<int> liveIntervalMs(const std::vector<native::Value> &nodes);
// The icon set's name of a label symbol: a UI icon name ("search") through the icon names'
// table, any other name as it is.
std::string iconSymbol(const std::string &name);
// Points of a sparkline in the box (x right, y up from the box's bottom), fewer than two: none.
std::vector<std::pair<double, double>> sparklinePoints(const LabelBox &box);

} // namespace TrayLabel

} // namespace tovra::host
