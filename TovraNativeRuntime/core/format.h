// The format expressions that prop resolution leaves to the client (relative times, dates,
// truncation, currency, numbers), computed in the user's locale and time zone. None fails:
// a value that cannot be formatted gives its text.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

// Replaces every {"op":"format",...} object anywhere inside v by its text.
std::optional<Value> applyClientFormat(const std::optional<Value> &v);
// The same on a value this caller owns: only the members that hold formats are rewritten.
void applyClientFormatInPlace(Value &v);
std::string renderFormatClientSide(const Object &expr);

// A moment (Unix seconds, with fraction) from text: a decimal integer (milliseconds from
// 10^12 in magnitude), an ISO 8601 internet date-time, or one of the local patterns
// "yyyy-MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", each
// matching the whole text.
std::optional<double> parseDateInput(std::string_view text);
std::string formatDate(std::string_view text, std::string_view pattern);
std::string formatRelative(std::string_view text);

} // namespace tovra::native
