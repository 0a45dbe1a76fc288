// SHA-256 as 64 lower-case hexadecimal digits, and the base64 decoder that the install verb
// reads archives with.
#pragma once

#include "core/base/base64.h"
#include "core/base/error.h"
#include "core/base/sha256.h"

#include <string>
#include <string_view>

namespace tovra::packages {

using tovra::decodeBase64;
using tovra::sha256Hex;

} // namespace tovra::packages
