// mcp.json in the data directory: where agents find the server's address, its bearer token
// and its tool names. The token survives restarts: a start reuses the one the file holds.
#pragma once

#include "core/base/error.h"
#include "core/base/io.h"

#include <string>
#include <string_view>

namespace tovra::mcp {

// 16 bytes of the system's cryptographic source as 32 lower-case hex digits.
// Error: Internal when the source fails (no token is better than a guessable one).
Result<std::string> newToken();

// {"transport":"http","url":url,"token":token,"tools":[...the eight names]}
std::string fileText(std::string_view url, std::string_view token);

} // namespace tovra::mcp
