// The interval of a job's `every`: an integer as it is, a float truncated toward zero, or
// a text of ASCII digits with an optional unit "ms", "s", "m", "h" or "d". Anything else,
// and values outside the signed 64-bit range, give none.
#pragma once

#include "core/base/json.h"

#include <cstdint>
#include <optional>

namespace tovra::spec {

std::optional<int64_t> everyMs(const json::Value &every);

} // namespace tovra::spec
