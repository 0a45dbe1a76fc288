// One rule for truth, numbers and display text across the renderer, and the built-in texts
// of empty views. All pure, any thread, never failing.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

bool truthy(const std::optional<Value> &v);
// Text reads as a whole strtod number in the C locale; leading white space or leftovers give 0.
double toNumber(const std::optional<Value> &v);
// Integral doubles below 1e16 in magnitude as integers; other numbers as the shortest text
// that reads back the same double; lists and objects as compact JSON.
std::string stringify(const std::optional<Value> &v);
// The shortest round-trip text of a double ("inf", "-inf", "nan" for the non-finite ones).
std::string doubleText(double d);

// Empty-state texts in English, Chinese and Japanese. locale is a locale identifier such as
// "zh_Hant_TW", "ja-JP" or "fr"; its language picks the text, English otherwise. A key the
// table lacks comes back as it is.
struct BuiltinL10n {
    static std::string text(std::string_view key, std::string_view locale);
};

} // namespace tovra::native
