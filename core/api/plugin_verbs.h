// The plugin verbs: "tovra.reload_plugins" rescans the plugins directory and reconciles the
// registry, "plugins.list" lists the registered namespaces, "plugins.install" writes a plugin
// package into the plugins directory and then reloads.
#pragma once

#include "core/api/dispatcher.h"

namespace tovra::api {

Result<std::string> verbTovraReloadPlugins(VerbCall &); // tovra.reload_plugins
Result<std::string> verbPluginsList(VerbCall &);        // plugins.list
Result<std::string> verbPluginsInstall(VerbCall &);     // plugins.install

// The plugins directory of this handle: TOVRA_PLUGINS_DIR, else "<data dir>/plugins".
std::string pluginsDirOf(const Core &core);

} // namespace tovra::api
