// The automation input verbs: "host.window.tap", "host.window.fill" and "host.window.scroll".
#pragma once

#include "Tovra/Runtime/host_handlers.h"

#include <optional>

namespace tovra::host {

// None when the verb is none of these.
std::optional<HostResult> dispatchAutomationVerb(Arena &arena, const std::string &verb, const json::Value &params,
                                                 const std::string &scope);

} // namespace tovra::host
