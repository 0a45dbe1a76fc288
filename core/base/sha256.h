// SHA-256 as 64 lower-case hexadecimal digits: package and plugin digests, and the host's
// check of the packages its build shipped.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

std::string sha256Hex(std::string_view bytes);

} // namespace tovra
