// The script-facing library: tovra.bridge and its wrappers, host.spawn, Response, fetch,
// fetchAll, URL, URLSearchParams, child_process and console, over the natives.
#pragma once

#include <string_view>

namespace tovra::scripts {

extern const std::string_view kPrelude;

} // namespace tovra::scripts
