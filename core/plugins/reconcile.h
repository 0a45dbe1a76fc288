// Brings the registry in line with a scan of the plugins directory: new namespaces register,
// newer packages and every dev link replace what runs, dev links gone from disk leave, and
// a built-in's namespace is never taken. Each kind of disk plugin is run by a backend.
#pragma once

#include "core/plugins/plugin_loader.h"
#include "core/plugins/registry.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovra::plugins {

// What the reconciler asks of one kind of disk plugin. The three operations it builds on
// them: a fresh registration (start, register, registered), a replacement (start, then the
// registry's replace swaps or adds it, registered, and the displaced value is retired) and
// the retirement of a value that left the registry.
//
// Called on the reconciling thread (the opening thread, or the thread of a reload, update
// or provisioning; one at a time), never under a registry or entry lock. retire may also be
// called at close, once no call can reach the plugin.
class PluginBackend {
public:
    enum class Purpose { Fresh, Upgrade, DevLink };

    // What a started package brings to its plugin value; the reconciler adds the namespace,
    // manifest, kind and dev-link flag from the package.
    struct Started {
        void *ctx = nullptr;
        DispatchFn dispatch = nullptr;
    };

    virtual ~PluginBackend() = default;

    // Starts the package (instantiates the module, spawns the child and completes its
    // handshake). None after logging why; the message names the purpose, e.g. "disk plugin
    // <ns> upgrade wasm load failed (<dir>): <error>" or "dev-link <ns> wasm load failed
    // (<dir>): <error>". Nothing is left running on failure.
    virtual std::optional<Started> start(const DiskPlugin &pkg, Purpose purpose) = 0;
    // The value is in the registry (a stdio child subscribes the resources it emits).
    virtual void registered(const Plugin &plugin) { (void)plugin; }
    // Stops and frees the ctx of a value that no entry holds any more.
    virtual void retire(void *ctx) = 0;
    // The handle closes: calls waiting on a started package end now with an error, and later
    // ones fail at once, so that none holds the close up however long its package is silent.
    virtual void endCalls() {}
};

struct Backends {
    PluginBackend *wasm = nullptr;
    PluginBackend *stdio = nullptr;
    PluginBackend *of(PluginKind kind) const;
};

struct Counts {
    uint64_t added = 0;    // namespaces registered for the first time
    uint64_t upgraded = 0; // upgrades and dev-link replacements that took effect
    uint64_t skipped = 0;  // packages left alone
    uint64_t removed = 0;  // vanished dev links unregistered
};

// Never fails: every failure is logged and the run goes on. The caller runs one at a time.
Counts registerUnshadowedDiskPlugins(Registry &registry, const Backends &backends,
                                     const std::vector<DiskPlugin> &scan);

// Starts and registers a package whose namespace has no entry; false after logging why.
bool registerFresh(Registry &registry, const Backends &backends, const DiskPlugin &pkg);

// Hands a value that left the registry to its backend; a built-in is never retired.
void retireOldPlugin(const Backends &backends, Plugin &plugin);

// Loads the highest version directory of "<pluginsDir>/<ns>" that satisfies the range and is
// not registered yet, when the namespace is not a built-in's. True when it registered one.
bool provisionPlugin(Registry &registry, const Backends &backends, Io &io, const std::string &pluginsDir,
                     std::string_view ns, std::string_view range);

} // namespace tovra::plugins
