// The windows' side of automation input in the Qt program, over TovraAutomation's window
// provider: web taps, fills and scrolls run the web action sequence (popover shown for the
// action, renderer wait, evaluation), a natively rendered tovra's taps and scrolls act inside
// its own registered window only.
#pragma once

namespace tovra::host {

// Installs the input provider; after the window provider (installWebRenderer). GUI thread.
void installAutomationProvider();

} // namespace tovra::host
