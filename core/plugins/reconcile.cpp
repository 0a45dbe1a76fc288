#include "core/plugins/reconcile.h"

#include "core/base/log.h"

#include <algorithm>

namespace tovra::plugins {

namespace {

void warn(const std::string &message) { log::warning("runtime", message); }

std::string versionText(const semver::Version &v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

PluginKind kindOf(const DiskPlugin &pkg) { return pkg.isStdio ? PluginKind::Stdio : PluginKind::Wasm; }

Plugin valueOf(const DiskPlugin &pkg, const PluginBackend::Started &started, bool devLink) {
    return Plugin{pkg.ns, pkg.manifestJson, started.ctx, started.dispatch, devLink, kindOf(pkg)};
}

PluginBackend *backendFor(const Backends &backends, const DiskPlugin &pkg) {
    PluginBackend *b = backends.of(kindOf(pkg));
    if (b == nullptr)
        warn("disk plugin " + pkg.ns + ": no " + std::string(kindName(kindOf(pkg))) +
             " backend in this build; skipping (" + pkg.dir + ")");
    return b;
}

// A newer package over a registered disk plugin, or a dev link over any disk plugin.
bool replaceWith(Registry &registry, const Backends &backends, const DiskPlugin &pkg, const EntryInfo &registered) {
    PluginBackend *backend = backendFor(backends, pkg);
    if (backend == nullptr)
        return false;
    bool dev = pkg.devLink;
    auto started = backend->start(pkg, dev ? PluginBackend::Purpose::DevLink : PluginBackend::Purpose::Upgrade);
    if (!started)
        return false;
    Plugin value = valueOf(pkg, *started, dev);
    auto displaced = registry.replace(value);
    std::string_view kind = kindName(kindOf(pkg));
    if (!displaced) {
        std::string err(errorName(displaced.error()));
        if (dev)
            warn("dev-link " + pkg.ns + " " + std::string(kind) + " replace failed: " + err);
        else
            warn(std::string(pkg.isStdio ? "stdio plugin " : "disk plugin ") + pkg.ns + " upgrade replace failed (" +
                 pkg.dir + "): " + err);
        backend->retire(started->ctx);
        return false;
    }
    backend->registered(value);
    if (*displaced)
        retireOldPlugin(backends, **displaced);
    if (dev)
        log::info("runtime", "dev-link " + pkg.ns + " hot-replaced (" + std::string(kind) + ") from " + pkg.dir);
    else
        log::info("runtime", std::string(pkg.isStdio ? "stdio plugin " : "disk plugin ") + pkg.ns + " hot-upgraded v" +
                                 versionText(semver::Version::parse(manifestVersion(registered.manifestJson))) +
                                 " \u2192 v" + versionText(pkg.version) + " (" + pkg.dir + ")");
    return true;
}

} // namespace

PluginBackend *Backends::of(PluginKind kind) const {
    switch (kind) {
    case PluginKind::Wasm:
        return wasm;
    case PluginKind::Stdio:
        return stdio;
    case PluginKind::Builtin:
        break;
    }
    return nullptr;
}

bool registerFresh(Registry &registry, const Backends &backends, const DiskPlugin &pkg) {
    PluginBackend *backend = backendFor(backends, pkg);
    if (backend == nullptr)
        return false;
    auto started = backend->start(pkg, PluginBackend::Purpose::Fresh);
    if (!started)
        return false;
    Plugin value = valueOf(pkg, *started, pkg.devLink);
    if (auto st = registry.registerPlugin(value); !st) {
        warn("disk plugin " + pkg.ns + " register failed (" + pkg.dir + "): " + std::string(errorName(st.error())));
        backend->retire(started->ctx);
        return false;
    }
    backend->registered(value);
    return true;
}

void retireOldPlugin(const Backends &backends, Plugin &plugin) {
    if (plugin.kind == PluginKind::Builtin)
        return;
    if (PluginBackend *b = backends.of(plugin.kind))
        b->retire(plugin.ctx);
    plugin.ctx = nullptr;
}

Counts registerUnshadowedDiskPlugins(Registry &registry, const Backends &backends,
                                     const std::vector<DiskPlugin> &scan) {
    Counts counts;
    for (const DiskPlugin &pkg : scan) {
        auto registered = registry.highestEntry(pkg.ns);
        if (!registered) {
            counts.added += registerFresh(registry, backends, pkg) ? 1 : 0;
            continue;
        }
        if (registered->kind == PluginKind::Builtin) {
            if (pkg.devLink)
                warn("dev-link " + pkg.ns + ": static namespace not overridable; ignoring (" + pkg.dir + ")");
            ++counts.skipped;
            continue;
        }
        if (!pkg.devLink) {
            bool wasmOverStdio = !pkg.isStdio && registered->kind == PluginKind::Stdio;
            bool newer = pkg.version > semver::Version::parse(manifestVersion(registered->manifestJson));
            if (wasmOverStdio || !newer) {
                ++counts.skipped;
                continue;
            }
        }
        counts.upgraded += replaceWith(registry, backends, pkg, *registered) ? 1 : 0;
    }

    // Dev links whose package has gone from disk.
    for (const std::string &ns : registry.namespaces()) {
        auto highest = registry.highestEntry(ns);
        if (!highest || !highest->devLink)
            continue;
        if (std::any_of(scan.begin(), scan.end(), [&](const DiskPlugin &p) { return p.ns == ns; }))
            continue;
        // Exactly the entry tested: a version registered meanwhile is not the one to go.
        auto removed = registry.removeEntry(ns, highest->entry);
        if (!removed)
            continue;
        retireOldPlugin(backends, *removed);
        log::info("runtime", "dev-link " + ns + " vanished from disk \u2192 unregistered (resync)");
        ++counts.removed;
    }
    return counts;
}

bool provisionPlugin(Registry &registry, const Backends &backends, Io &io, const std::string &pluginsDir,
                     std::string_view ns, std::string_view range) {
    if (registry.isBuiltinNamespace(ns))
        return false;
    std::string pluginDir = pluginsDir + "/" + std::string(ns);
    auto entries = io.listDir(pluginDir);
    if (!entries)
        return false;
    auto kept = highestVersionEntry(*entries, [&](std::string_view name, const semver::Version &v) {
        return semver::satisfies(v, range) && !registry.hasVersion(ns, name);
    });
    if (!kept)
        return false;
    auto pkg = readVersionDir(io, ns, pluginDir, kept->name, kept->version, kept->devLink);
    if (!pkg || !*pkg || (*pkg)->ns != ns)
        return false;
    return registerFresh(registry, backends, **pkg);
}

} // namespace tovra::plugins
