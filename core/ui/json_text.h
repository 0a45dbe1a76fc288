// The compact JSON text of a value as the UI language writes it: numbers in plain decimal
// (no exponent, no fraction when integral), a non-finite float as null because JSON has no
// form for it, strings with the escapes for quote, backslash and control bytes.
#pragma once

#include "core/base/json.h"

#include <string>

namespace tovra::ui {

void writeJson(std::string &out, const json::Value &v);

} // namespace tovra::ui
