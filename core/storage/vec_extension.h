// The vector extension (sqlite-vec's vec0) is loaded from a shared object and registered
// once per process as an automatic extension, so every connection opened afterwards has
// the vec0 module. TOVRA_VEC_PATH names the shared object; otherwise the one the set-up
// script installs under the build's dependency folder.
//
// A shared object that cannot be loaded does not stop the database from opening: the
// reason is kept and vector tables fail with FeatureNotAvailable.
#pragma once

#include "core/base/error.h"

#include <string>

namespace tovra::storage {

// Loads and registers the extension on the first call of the process. Fails with
// OpenFailed only when SQLite refuses the registration; the next call then tries again.
Status ensureVecRegistered();

// Whether vec0 is registered for connections opened from now on.
bool vecAvailable();

// Why the extension could not be loaded; empty while it is available or not yet tried.
std::string vecLoadError();

} // namespace tovra::storage
