// The settings views' platform on Qt: requests on the global thread pool, results back to the
// main thread by queued invocation (in the order queued), timers on the main thread.
#pragma once

#include "Tovra/AppSettingsSheet/settings_form.h"

namespace tovra::host {

FormPlatform qtFormPlatform();

} // namespace tovra::host
