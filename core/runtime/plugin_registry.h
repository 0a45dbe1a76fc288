// The plugin registry as the runtime sees it: namespace lookup, the version check made at
// install, and the call of one plugin action. The plugin host implements it; the
// placeholder registry, which knows the six built-in namespaces by name and answers every
// call that the namespace is not registered, stands in for it where the runtime runs alone.
//
// Threads: every method may be called from any thread. dispatch runs the plugin on the
// calling thread, under the calling tovra's mutex.
#pragma once

#include "core/base/error.h"
#include "core/runtime/hooks.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::runtime {

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;

    // Every namespace with its highest registered version, in registry order.
    virtual std::vector<PluginVersion> list() const = 0;
    virtual bool hasNamespace(std::string_view ns) const = 0;
    // The highest registered version satisfying the range ("" = any); none when none does.
    virtual std::optional<std::string> resolve(std::string_view ns, std::string_view range) const = 0;
    // The plugin's reply envelope without id. NotFoundPlugin when no entry of the namespace
    // and version ("" = the highest) is registered; any other error is the plugin's.
    virtual Result<std::string> dispatch(const PluginCall &call) = 0;
};

// The built-in namespaces in registration order: sysinfo, clipboard, encoding, oauth, fs, hotkey.
std::span<const std::string_view> builtinPluginNamespaces();

// Whether a plugin action waits for the user rather than for work: the file panel ("fs.pick")
// waits as long as the user takes and touches no state of the tovra's or of the plugin's, so
// it holds neither the tovra's turn nor the plugin's lock while it waits.
bool waitsForUser(std::string_view ns, std::string_view action);

// Each built-in namespace at version "0.1.0" with no plugin behind it. `satisfies`
// (version, range) is the version check; a null one accepts every range.
std::shared_ptr<PluginRegistry>
makePlaceholderRegistry(std::function<bool(std::string_view version, std::string_view range)> satisfies);

// Fills the registry hooks (list, namespace lookup, resolve, dispatch) from a registry,
// which the hooks keep alive.
void useRegistry(Hooks &hooks, std::shared_ptr<PluginRegistry> registry);

} // namespace tovra::runtime
