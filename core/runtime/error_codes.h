// How the runtime's errors reach a client: an upper-case code and a message. An error name
// that is one of the runtime's codes gives its upper-snake form (NotFoundTovra →
// NOT_FOUND_TOVRA) with the CamelCase name as message; database, memory and every other
// failure give INTERNAL with the name as message.
#pragma once

#include "core/base/error.h"

#include <span>
#include <string>
#include <string_view>

namespace tovra::runtime {

// The codes this runtime writes itself, in the order of its error table.
std::span<const std::string_view> runtimeCodes();

// The code under which an error name reaches a client.
std::string_view errorCode(Error e);

// "NotFoundTovra" → "NOT_FOUND_TOVRA".
std::string upperSnake(std::string_view camel);

} // namespace tovra::runtime
