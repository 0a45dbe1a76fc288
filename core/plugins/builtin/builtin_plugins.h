// The six plugins compiled into the core, registered at start-up in this order: sysinfo,
// clipboard, encoding, oauth, fs, hotkey, each at "0.1.0" with a manifest of the form
// {"manifest":{"id","name","version","plugin","namespace","actions","backend"}}.
// Plugins whose code is still to come answer every action with FeatureNotAvailable.
#pragma once

#include "core/plugins/registry.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tovra::plugins::builtin {

struct Definition {
    std::string_view ns;
    std::string_view name;   // manifest "name"
    std::string_view module; // backend "module"
    DispatchFn dispatch;
};

std::span<const Definition> definitions();

// The manifest document of a built-in, indented by two spaces.
std::string manifestText(std::string_view ns);

// The states the registered built-ins point into; kept by the plugin host.
struct States;

// Stops the threads the built-ins run of their own (the OAuth listeners) and waits for
// them; called at close, before the runtime they reach goes.
void stopWorkers(States &states);

// Registers the six into an empty registry. The first refusal is the error; the plugins
// registered before it stay.
Result<std::shared_ptr<States>> registerStatic(Registry &registry);

} // namespace tovra::plugins::builtin
