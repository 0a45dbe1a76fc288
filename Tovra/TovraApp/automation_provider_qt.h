// The windows' side of automation input in the Qt program: a natively rendered tovra's taps and
// scrolls act inside its own registered window only. Web views answer once the web renderer
// registers them with the window registry; until then every tovra counts as native.
#pragma once

#include "Tovra/TovraWindow/window_registry.h"

namespace tovra::host {

// Installs the provider over the registry (which lives as long as the process). GUI thread.
void installAutomationProvider(TovraWindowRegistry &registry);

} // namespace tovra::host
