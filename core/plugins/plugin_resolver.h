// The plugin host of one core handle: its registry, the backends of the disk plugin kinds,
// and the reconciles that bring the registry in line with the plugins directory, which the
// caller resolves for each run. Reconciles (start-up, reloads, updates, provisioning) run
// one at a time.
#pragma once

#include "core/base/io.h"
#include "core/plugins/reconcile.h"
#include "core/plugins/registry.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::plugins {

class Resolver {
public:
    explicit Resolver(Io &io, std::shared_ptr<Registry> registry = std::make_shared<Registry>());
    ~Resolver();

    const std::shared_ptr<Registry> &registry() const { return registry_; }

    // Installs the backend of a disk plugin kind; before the first reconcile.
    void setBackend(PluginKind kind, std::unique_ptr<PluginBackend> backend);
    // Keeps something the registered plugins point into (the built-ins' states) alive as
    // long as this host.
    void keepAlive(std::shared_ptr<void> owner) { kept_.push_back(std::move(owner)); }

    // At start-up: scan and reconcile; a failed scan is a warning and no counts.
    Counts resolveDisk(const std::string &pluginsDir);

    struct Reload {
        Counts counts;
        std::vector<std::string> namespaces; // scanned namespaces with an entry, in scan order
    };
    // A rescan for the reload verb; the scan's error when the directory cannot be listed.
    Result<Reload> reload(const std::string &pluginsDir);
    // The runtime's provisioning hook.
    bool provision(const std::string &pluginsDir, std::string_view ns, std::string_view range);
    // The manifest text of a namespace's highest version.
    std::optional<std::string> manifestOf(std::string_view ns) const;

    // At the start of close: calls waiting on disk plugins end with an error and later ones
    // fail at once (the backends' endCalls).
    void endCalls();
    // At close, once no call can arrive: every disk plugin leaves the registry and is
    // retired. Built-ins stay.
    void retireDiskPlugins();

private:
    Backends backends() const;

    Io &io_;
    std::shared_ptr<Registry> registry_;
    std::unique_ptr<PluginBackend> wasm_;
    std::unique_ptr<PluginBackend> stdio_;
    std::vector<std::shared_ptr<void>> kept_;
    std::mutex reconcileMu_;
};

} // namespace tovra::plugins
