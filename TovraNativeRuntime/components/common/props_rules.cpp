#include "TovraNativeRuntime/components/common/props_rules.h"

#include <cmath>

namespace tovra::native {

const Value *rawProp(const Node &node, std::string_view name) { return node.props ? node.props->find(name) : nullptr; }

std::optional<std::string> rawText(const Node &node, std::string_view name) {
    const Value *v = rawProp(node, name);
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

std::optional<std::string_view> textOf(const Object &props, std::string_view name) {
    const Value *v = props.find(name);
    if (!v || !v->isString())
        return std::nullopt;
    return std::string_view(v->asString());
}

int64_t propInteger(double v, int64_t lo, int64_t hi) {
    if (std::isnan(v))
        return lo;
    double t = std::trunc(v);
    // Compared as doubles: the bounds convert well enough, the value may not convert at all.
    if (t <= double(lo))
        return lo;
    if (t >= double(hi))
        return hi;
    return int64_t(t);
}

TovraStyle classStyle(const Object &props) { return parseTovraStyle(textOf(props, "className")); }

TovraStyle nodeClassStyle(const Node &node) {
    auto c = rawText(node, "className");
    return parseTovraStyle(c ? std::optional<std::string_view>(*c) : std::nullopt);
}

} // namespace tovra::native
