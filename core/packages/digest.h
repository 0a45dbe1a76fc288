// SHA-256 as 64 lower-case hexadecimal digits, and standard base64: the install verb reads
// archives with it, plugins carry bytes in it.
#pragma once

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace tovra::packages {

std::string sha256Hex(std::string_view bytes);

// RFC 4648 standard alphabet with padding: the length must be a multiple of 4 and "=" may
// only close the text (at most two). BadFormat otherwise.
Result<std::string> decodeBase64(std::string_view text);
// The same alphabet, "=" padding to a multiple of 4, no line breaks.
std::string encodeBase64(std::string_view bytes);
// The same appended to out, for replies that carry large payloads without another copy.
void appendBase64(std::string &out, std::string_view bytes);

} // namespace tovra::packages
