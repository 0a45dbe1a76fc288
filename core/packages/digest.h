// SHA-256 as 64 lower-case hexadecimal digits, and the standard base64 decoder that the
// install verb reads archives with.
#pragma once

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace tovra::packages {

std::string sha256Hex(std::string_view bytes);

// RFC 4648 standard alphabet with padding: the length must be a multiple of 4 and "=" may
// only close the text (at most two). BadFormat otherwise.
Result<std::string> decodeBase64(std::string_view text);

} // namespace tovra::packages
