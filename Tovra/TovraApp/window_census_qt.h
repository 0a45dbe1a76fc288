// "host.window.census", the test reach's reading of what a window has drawn now: a natively
// drawn tovra's nodes (through the native renderer's own census, as the harness reads them),
// a web page's tagged elements (the page's window.__tovra_census()), or the visible widgets of
// one of the host's own windows. The core forwards the verb only under TOVRA_TEST_REACH=1.
#pragma once

namespace tovra::host {

// After the window provider (installWebRenderer). GUI thread.
void installWindowCensusVerb();

} // namespace tovra::host
