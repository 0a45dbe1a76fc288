// The system-wide broadcast of "dev.tovra.app.tovra.changed": a D-Bus signal on the session
// bus (path /dev/tovra/app/tovra, interface dev.tovra.app.tovra, member changed) that the
// host and other processes observe. libdbus is loaded at run time, so the core links no
// bus library; with no session bus (CI, tests) the broadcast is skipped with one log line.
#pragma once

#include "core/storage/provider.h"

#include <string_view>

namespace tovra::storage {

enum class BroadcastResult { Sent, NoBus };

// Sends the signal for a broadcast name "<interface>.<member>". Any thread.
BroadcastResult sendSessionSignal(std::string_view name);

// A hook over sendSessionSignal, the provider's default.
BroadcastHook sessionBusBroadcast();

} // namespace tovra::storage
