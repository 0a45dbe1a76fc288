// The host verbs of the host's services: notifications, navigation, secrets and the install
// confirmation. The host verb dispatcher hands them here; each reads its parameters by the
// dispatcher's rules (exact keys, exact types, all required ones before acting).
#pragma once

#include "Tovra/Runtime/host_handlers.h"

#include <optional>

namespace tovra::host {

// None when the verb is none of these.
std::optional<HostResult> dispatchServiceVerb(Arena &arena, const std::string &verb, const json::Value &params);

} // namespace tovra::host
