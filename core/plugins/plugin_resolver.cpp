#include "core/plugins/plugin_resolver.h"

#include "core/base/log.h"

#include <algorithm>

namespace tovra::plugins {

Resolver::Resolver(Io &io, std::shared_ptr<Registry> registry) : io_(io), registry_(std::move(registry)) {}

// Whatever the close has not retired stays as it is: its backend goes with this host.
Resolver::~Resolver() = default;

void Resolver::setBackend(PluginKind kind, std::unique_ptr<PluginBackend> backend) {
    std::lock_guard lock(reconcileMu_);
    if (kind == PluginKind::Wasm)
        wasm_ = std::move(backend);
    else if (kind == PluginKind::Stdio)
        stdio_ = std::move(backend);
}

Backends Resolver::backends() const { return Backends{wasm_.get(), stdio_.get()}; }

Counts Resolver::resolveDisk(const std::string &pluginsDir) {
    std::lock_guard lock(reconcileMu_);
    auto scan = scanDisk(io_, pluginsDir);
    if (!scan) {
        log::warning("runtime", "plugin_resolver: scanDisk(" + pluginsDir + ") failed: " +
                                    std::string(errorName(scan.error())));
        return {};
    }
    return registerUnshadowedDiskPlugins(*registry_, backends(), *scan);
}

Result<Resolver::Reload> Resolver::reload(const std::string &pluginsDir) {
    std::lock_guard lock(reconcileMu_);
    auto scan = TRY(scanDisk(io_, pluginsDir));
    Reload out;
    out.counts = registerUnshadowedDiskPlugins(*registry_, backends(), scan);
    for (const DiskPlugin &p : scan)
        if (registry_->hasNamespace(p.ns))
            out.namespaces.push_back(p.ns);
    return out;
}

bool Resolver::provision(const std::string &pluginsDir, std::string_view ns, std::string_view range) {
    std::lock_guard lock(reconcileMu_);
    return provisionPlugin(*registry_, backends(), io_, pluginsDir, ns, range);
}

std::optional<std::string> Resolver::manifestOf(std::string_view ns) const {
    auto info = registry_->highestEntry(ns);
    if (!info)
        return std::nullopt;
    return std::move(info->manifestJson);
}

void Resolver::endCalls() {
    // Not under the reconcile lock: a reconcile may itself wait on a child's handshake.
    for (PluginBackend *b : {wasm_.get(), stdio_.get()})
        if (b != nullptr)
            b->endCalls();
}

void Resolver::retireDiskPlugins() {
    std::lock_guard lock(reconcileMu_);
    Backends b = backends();
    for (Plugin &p : registry_->removeAll({PluginKind::Wasm, PluginKind::Stdio}))
        retireOldPlugin(b, p);
}

} // namespace tovra::plugins
