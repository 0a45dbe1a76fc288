// Standard base64 (RFC 4648 alphabet, "=" padding), as packages and scripts carry bytes.
#pragma once

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace tovra {

// (n + 2) / 3 * 4 characters for n bytes.
std::string encodeBase64(std::string_view bytes);
// The same, appended to `out`.
void appendBase64(std::string &out, std::string_view bytes);

// The length must be a multiple of 4 and "=" may only close the text (at most two); any
// other character, white space included, is BadFormat.
Result<std::string> decodeBase64(std::string_view text);

} // namespace tovra
