// SHA-256 as 64 lower-case hexadecimal digits, and the base64 decoder that the install verb
// reads archives with.
#pragma once

#include "core/base/base64.h"
#include "core/base/error.h"

#include <string>
#include <string_view>

namespace tovra::packages {

std::string sha256Hex(std::string_view bytes);

using tovra::decodeBase64;

} // namespace tovra::packages
