// Reading props, toolkit-free: a node's own props as written, range-checked integers, and
// the style of a class name.
#pragma once

#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/style.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

// The node's own prop as the UI description writes it (unevaluated), or null.
const Value *rawProp(const Node &node, std::string_view name);
std::optional<std::string> rawText(const Node &node, std::string_view name);
// The resolved prop when it is a string.
std::optional<std::string_view> textOf(const Object &props, std::string_view name);

// A number prop as an integer: truncated toward zero, then held to [lo, hi]; NaN gives lo.
// Every number-to-integer conversion of a prop goes through here, so no value (1e300,
// infinity) overflows the conversion or asks for a billion of anything.
int64_t propInteger(double v, int64_t lo, int64_t hi);

// The style of the resolved (or, for the node, raw) className; the empty style without one.
TovraStyle classStyle(const Object &props);
TovraStyle nodeClassStyle(const Node &node);

} // namespace tovra::native
