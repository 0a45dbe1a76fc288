// "tovra.update": the registry's latest version of a tovra, with the plugins its new
// manifest requires. Fetched plugins wait in a staging directory next to the plugins
// directory; they are shown in the confirmation and moved in and registered only once the
// user approves, so a declined update leaves no downloaded code behind.
#pragma once

#include "core/base/io.h"
#include "core/net/http_client.h"
#include "core/packages/install_pipeline.h"

#include <functional>
#include <string>
#include <string_view>

namespace tovra::packages {

using net::HttpLimits;

struct UpdateContext {
    InstallContext install;
    EnvMap env;
    std::string pluginsDir;
    // Scans the plugins directory and registers what is new or newer; failures are ignored.
    std::function<void()> reloadPlugins;
    HttpLimits http;
};

// Codes besides the pipeline's: "REGISTRY_FETCH" <error name> when the package cannot be
// fetched. Plugin failures are logged (scope runtime) and the update goes on.
InstallOutcome updateFromRegistry(const UpdateContext &ctx, std::string_view name);

// The plugins directory: TOVRA_PLUGINS_DIR when set and not empty, else "<data dir>/plugins".
std::string resolvePluginsDir(const EnvMap &env, const std::string &dataDir);

} // namespace tovra::packages
