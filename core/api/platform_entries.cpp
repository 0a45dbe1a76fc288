// The C entries of the platform table: process-wide, not tied to a handle.
#include "core/tovra.h"

#include "core/base/log.h"
#include "core/plugins/builtin/hotkey.h"
#include "core/plugins/builtin/platform.h"

#include <exception>

using namespace tovra;

extern "C" {

void tovra_set_platform_shims(const TovraPlatformShims *shims) {
    try {
        plugins::platform::install(shims);
    } catch (const std::exception &) {
        log::warning("runtime", "tovra_set_platform_shims: OutOfMemory; the platform table is unchanged");
    }
}

void tovra_hotkey_on_fired(int32_t number) {
    try {
        plugins::hotkey::fired(number);
    } catch (const std::exception &) {
        log::warning("runtime", "hotkey press dropped: OutOfMemory");
    }
}

} // extern "C"
