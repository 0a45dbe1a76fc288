// The six plugins compiled into the core, registered at start-up in this order: sysinfo,
// clipboard, encoding, oauth, fs, hotkey, each at "0.1.0" with a manifest of the form
// {"manifest":{"id","name","version","plugin","namespace","actions","backend"}}.
// Plugins whose code is still to come answer every action with FeatureNotAvailable.
//
// The built-ins that raise events from threads of their own (hotkey presses, the clipboard
// watcher) or guard the runtime's files (fs) learn their core's services once the core can
// take events, through start(), and let go of them at stop().
#pragma once

#include "core/plugins/registry.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

struct Services {
    // Queues an event for the core's event jobs without waiting (name, payload, source).
    std::function<void(std::string_view, std::string_view, std::string_view)> enqueue;
    // Directories the fs plugin never reaches (the data and plugins directories, the tovras
    // shipped beside the program).
    std::vector<std::string> protectedDirs;
};

// Hands the services to the plugins and starts the clipboard watcher (false when its thread
// could not start; the rest is in place then).
bool start(States &states, Services services);
// Stops the watcher and unregisters the core's hotkeys; no event is queued afterwards.
void stop(States &states);

} // namespace tovra::plugins::builtin
