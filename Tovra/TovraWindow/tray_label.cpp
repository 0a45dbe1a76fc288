#include "Tovra/TovraWindow/tray_label.h"

#include "core/base/io.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <algorithm>
#include <cmath>

namespace tovra::host::TrayLabel {

using native::Value;

namespace {

double numOr(const Value &node, std::string_view name, double fallback) { return num(node, name).value_or(fallback); }

const std::vector<Value> &children(const Value &node) {
    static const std::vector<Value> none;
    const Value *c = node.find("children");
    return c && c->isList() ? c->asList() : none;
}

int b64(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

} // namespace

std::optional<double> num(const Value &node, std::string_view name) {
    const Value *v = node.find(name);
    if (v == nullptr)
        return std::nullopt;
    if (v->isNumber())
        return v->asDouble();
    if (v->isBool())
        return v->asBool() ? 1.0 : 0.0;
    return std::nullopt;
}

FontWeight fontWeight(const Value *v) {
    if (v && v->isString()) {
        const std::string &s = v->asString();
        if (s == "bold")
            return FontWeight::bold;
        if (s == "medium")
            return FontWeight::medium;
        if (s == "regular")
            return FontWeight::regular;
    }
    return FontWeight::semibold;
}

std::optional<LabelColor> hexColor(std::string_view text) {
    if (!text.empty() && text[0] == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return LabelColor{LabelColor::Kind::rgb, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::optional<LabelColor> colorToken(const Value *v) {
    if (v == nullptr || !v->isString() || v->asString().empty())
        return std::nullopt;
    std::string s = v->asString();
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    using K = LabelColor::Kind;
    if (s == "primary" || s == "info" || s == "blue")
        return LabelColor{K::accent};
    if (s == "warning" || s == "orange")
        return LabelColor{K::orange};
    if (s == "danger" || s == "critical" || s == "red")
        return LabelColor{K::red};
    if (s == "success" || s == "green")
        return LabelColor{K::green};
    if (s == "muted" || s == "secondary")
        return LabelColor{K::secondary};
    if (s[0] == '#')
        return hexColor(s);
    return std::nullopt;
}

std::optional<std::string> decodeSrc(const std::string &src) {
    if (src.rfind("data:", 0) != 0) {
        // A path: only a regular file, never a FIFO, device or directory.
        return readRegularFile(src, kMaxImageBytes);
    }
    size_t comma = src.find(',');
    if (comma == std::string::npos || src.size() - comma - 1 > kMaxImageBytes * 4 / 3 + 4)
        return std::nullopt;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = comma + 1; i < src.size(); ++i) {
        int d = b64(static_cast<unsigned char>(src[i]));
        if (d < 0)
            continue; // outside the alphabet, padding included
        acc = acc << 6 | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    if (out.empty() || out.size() > kMaxImageBytes)
        return std::nullopt;
    return out;
}

LabelBox measure(const Value &node, TrayLabelMeasurer &m, int depth) {
    LabelBox box;
    box.node = node;
    const Value *t = node.find("t");
    if (!t || !t->isString() || depth > kMaxDepth)
        return box;
    const std::string &kind = t->asString();
    box.kind = kind;
    box.color = colorToken(node.find("color"));
    if (kind == "text") {
        box.fontSize = numOr(node, "size", 13);
        box.weight = fontWeight(node.find("weight"));
        const Value *mono = node.find("mono");
        box.mono = !(mono && mono->isBool() && !mono->asBool());
        const Value *s = node.find("s");
        std::string text = s && s->isString() ? s->asString() : "";
        size_t start = 0;
        while (start <= text.size()) {
            size_t nl = text.find('\n', start);
            std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty())
                if (auto tile = m.inkTile(line, box.fontSize, box.weight, box.mono)) {
                    box.lines.push_back(line);
                    box.tiles.push_back(*tile);
                }
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        for (const Size &tile : box.tiles) {
            box.w = std::max(box.w, tile.width);
            box.h += tile.height;
        }
        if (box.tiles.size() > 1)
            box.h += 2.0 * double(box.tiles.size() - 1);
    } else if (kind == "icon") {
        double size = numOr(node, "size", 13);
        box.w = box.h = size; // also when the symbol does not exist
    } else if (kind == "image") {
        double h = num(node, "h").value_or(numOr(node, "w", 13));
        const Value *src = node.find("src");
        if (src && src->isString())
            box.imageBytes = decodeSrc(src->asString());
        std::optional<Size> px = box.imageBytes ? m.imageSize(*box.imageBytes) : std::nullopt;
        if (!px) {
            box.imageBytes.reset();
            return box; // takes no space
        }
        box.h = h;
        box.w = px->width / std::max(1.0, px->height) * h;
    } else if (kind == "bar") {
        box.w = numOr(node, "w", 34);
        box.h = numOr(node, "h", 6);
    } else if (kind == "gauge") {
        double d = num(node, "h").value_or(num(node, "w").value_or(numOr(node, "size", 14)));
        box.w = box.h = d;
    } else if (kind == "sparkline") {
        const Value *values = node.find("values");
        double n = values && values->isList() ? double(values->asList().size()) : 0;
        box.w = num(node, "w").value_or(std::clamp(n * 1.6, 16.0, 64.0));
        box.h = numOr(node, "h", 14);
    } else if (kind == "hstack" || kind == "vstack") {
        bool h = kind == "hstack";
        double gap = numOr(node, "gap", h ? 3 : 1);
        for (const Value &c : children(node))
            box.kids.push_back(measure(c, m, depth + 1));
        for (const LabelBox &k : box.kids) {
            if (h) {
                box.w += k.w;
                box.h = std::max(box.h, k.h);
            } else {
                box.w = std::max(box.w, k.w);
                box.h += k.h;
            }
        }
        if (box.kids.size() > 1) {
            double extra = std::max(0.0, gap * double(box.kids.size() - 1));
            (h ? box.w : box.h) += extra;
        }
    } else {
        box.kind.clear();
    }
    if ((kind == "bar" || kind == "gauge" || kind == "sparkline") && !box.color)
        box.color = LabelColor{LabelColor::Kind::accent};
    return box;
}

LabelBox root(const std::vector<Value> &nodes, TrayLabelMeasurer &m) {
    native::Object o;
    o.append("t", Value("vstack"));
    o.append("gap", Value(1));
    o.append("children", Value(native::List(nodes)));
    return measure(Value(std::move(o)), m);
}

double scaleFor(const LabelBox &r, double barHeight) {
    if (r.h <= 0)
        return 1;
    return std::min(1.0, std::max(1.0, 0.84 * barHeight) / r.h);
}

Size contentSize(const std::vector<Value> &nodes, double barHeight, TrayLabelMeasurer &m) {
    LabelBox r = root(nodes, m);
    if (r.w < 1 || r.h < 1)
        return {};
    double s = scaleFor(r, barHeight);
    return {std::ceil(r.w * s - 1e-9), std::ceil(r.h * s - 1e-9)};
}

double fraction(const Value &node) {
    double value = numOr(node, "value", 0);
    std::optional<double> max = num(node, "max");
    double d = !max ? 100.0 : *max <= 0.0001 ? 0.0001 : *max;
    return std::clamp(value / d, 0.0, 1.0);
}

std::vector<std::pair<double, double>> sparklinePoints(const LabelBox &box) {
    std::vector<double> pts;
    if (const Value *values = box.node.find("values"); values && values->isList())
        for (const Value &v : values->asList())
            if (v.isNumber())
                pts.push_back(v.asDouble());
    if (pts.size() < 2)
        return {};
    auto [lo, hi] = std::minmax_element(pts.begin(), pts.end());
    double low = *lo, range = *hi - *lo;
    if (range < 0.001)
        range = 1;
    std::vector<std::pair<double, double>> out;
    double n = double(pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        out.emplace_back(1 + double(i) / (n - 1) * (box.w - 2), 1 + (pts[i] - low) / range * (box.h - 2));
    return out;
}

namespace {

std::optional<native::Object> liveOf(const Value &node) {
    if (!node.isObject())
        return std::nullopt;
    const Value *t = node.find("t");
    if (t == nullptr || !t->isString() || t->asString() != "text")
        return std::nullopt;
    const Value *live = node.find("live");
    auto dir = native::liveDirective(live ? std::optional<Value>(*live) : std::nullopt);
    if (native::liveKind(dir) == native::LiveKind::plain)
        return std::nullopt;
    return dir;
}

bool isStack(const Value &node) {
    const Value *t = node.isObject() ? node.find("t") : nullptr;
    return t && t->isString() && (t->asString() == "hstack" || t->asString() == "vstack");
}

Value evaluatedNode(const Value &node, int64_t epochMs, int depth) {
    if (depth > kMaxDepth)
        return node;
    if (auto dir = liveOf(node)) {
        Value out = node;
        out.mutObject().set("s", Value(native::liveText(*dir, epochMs)));
        return out;
    }
    if (!isStack(node) || children(node).empty())
        return node;
    native::List kids;
    for (const Value &k : children(node))
        kids.push_back(evaluatedNode(k, epochMs, depth + 1));
    Value out = node;
    out.mutObject().set("children", Value(std::move(kids)));
    return out;
}

void shortestInterval(const Value &node, int depth, std::optional<int> &best) {
    if (depth > kMaxDepth)
        return;
    if (auto dir = liveOf(node)) {
        int ms = native::liveIntervalMs(*dir);
        best = best ? std::min(*best, ms) : ms;
        return;
    }
    if (isStack(node))
        for (const Value &k : children(node))
            shortestInterval(k, depth + 1, best);
}

} // namespace

std::vector<Value> evaluated(const std::vector<Value> &nodes, int64_t epochMs) {
    std::vector<Value> out;
    out.reserve(nodes.size());
    for (const Value &n : nodes)
        out.push_back(evaluatedNode(n, epochMs, 1));
    return out;
}

std::optional<int> liveIntervalMs(const std::vector<Value> &nodes) {
    std::optional<int> best;
    for (const Value &n : nodes)
        shortestInterval(n, 1, best);
    return best;
}

std::string iconSymbol(const std::string &name) {
    for (std::string_view ui : native::iconNames())
        if (ui == name)
            return std::string(native::sfSymbol(name));
    return name;
}

} // namespace tovra::host::TrayLabel
