#include "core/plugins/plugin_loader.h"

#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include <algorithm>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::plugins {

namespace {

void warn(const std::string &message) { log::warning("runtime", "plugin_loader: " + message); }

// The manifest of a tplugin.json document: the root's "manifest" when present (it must be
// an object), else the root.
const json::Value *manifestOf(const json::Value &root) {
    if (!root.isObject())
        return nullptr;
    if (const json::Value *m = root.find("manifest"))
        return m->isObject() ? m : nullptr;
    return &root;
}

// A file read whole; none after a warning when it cannot be read, OutOfMemory as the error.
Result<std::optional<std::string>> readOrWarn(Io &io, const std::string &path, size_t maxBytes) {
    auto bytes = io.readFile(path, maxBytes);
    if (bytes)
        return std::optional(std::move(*bytes));
    if (bytes.error() == Error::OutOfMemory)
        return fail(Error::OutOfMemory);
    warn("read " + path + ": " + std::string(errorName(bytes.error())));
    return std::optional<std::string>();
}

bool isExecutableFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

Result<std::optional<DiskPlugin>> readVersionDir(Io &io, std::string_view name, std::string_view pluginDir,
                                                 std::string_view versionName, semver::Version version,
                                                 bool devLink) {
    using None = std::optional<DiskPlugin>;
    try {
        DiskPlugin p;
        p.name = name;
        p.versionName = versionName;
        p.dir = std::string(pluginDir) + "/" + std::string(versionName);
        p.version = version;
        p.devLink = devLink;
        auto text = TRY(readOrWarn(io, p.dir + "/tplugin.json", kManifestFileBytes));
        if (!text)
            return None();
        p.manifestJson = std::move(*text);

        Arena arena;
        auto root = json::parse(arena, p.manifestJson, {.maxBytes = kManifestFileBytes});
        if (!root) {
            if (root.error() == Error::OutOfMemory)
                return fail(Error::OutOfMemory);
            return None();
        }
        const json::Value *m = manifestOf(*root);
        const json::Value *ns = m ? m->findString("namespace") : nullptr;
        if (ns == nullptr)
            return None();
        p.ns = ns->asString();

        std::string_view path = "dist";
        if (const json::Value *backend = m->findObject("backend")) {
            if (const json::Value *kind = backend->findString("kind")) {
                if (kind->asString() == "stdio") {
                    p.isStdio = true;
                } else if (kind->asString() != "wasm") {
                    warn(std::string(name) + "/" + std::string(versionName) + " backend.kind '" +
                         std::string(kind->asString()) + "' unknown; skipping");
                    return None();
                }
            }
            path = backend->stringOr("path", "dist");
        }
        bool defaultPlace = path == "dist";

        if (!p.isStdio) {
            std::string file = defaultPlace ? p.dir + "/dist/" + std::string(name) + ".wasm" : p.dir + "/" + std::string(path);
            auto bytes = TRY(readOrWarn(io, file, kWasmModuleBytes));
            if (!bytes)
                return None();
            p.wasmBytes = std::move(*bytes);
            return std::optional(std::move(p));
        }
        std::string base = defaultPlace ? p.dir + "/dist/" + std::string(name) : p.dir + "/" + std::string(path);
        for (const std::string &candidate : {base + "-" + std::string(kHostTarget), base}) {
            if (isExecutableFile(candidate)) {
                p.exePath = candidate;
                return std::optional(std::move(p));
            }
        }
        warn("stdio plugin " + std::string(name) + " has no executable for host " + std::string(kHostTarget) +
             " (looked for " + base + "-" + std::string(kHostTarget) + " + base) \u2014 unsupported on this platform");
        return None();
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::vector<DiskPlugin>> scanDisk(Io &io, const std::string &pluginsDir) {
    auto entries = io.listDir(pluginsDir);
    if (!entries) {
        if (entries.error() == Error::FileNotFound)
            return std::vector<DiskPlugin>();
        return fail(entries.error());
    }
    try {
        std::vector<DiskPlugin> out;
        for (const DirEntry &e : *entries) {
            if (!isListedPackageEntry(e))
                continue;
            std::string pluginDir = pluginsDir + "/" + e.name;
            auto versions = io.listDir(pluginDir);
            if (!versions) {
                warn("scan " + e.name + " failed: " + std::string(errorName(versions.error())));
                continue;
            }
            auto kept = highestVersionEntry(*versions, [](std::string_view, const semver::Version &) { return true; });
            if (!kept)
                continue;
            auto read = readVersionDir(io, e.name, pluginDir, kept->name, kept->version, kept->devLink);
            if (!read) {
                warn("scan " + e.name + " failed: " + std::string(errorName(read.error())));
                continue;
            }
            if (!*read)
                continue;
            auto clash = std::find_if(out.begin(), out.end(), [&](const DiskPlugin &d) { return d.ns == (*read)->ns; });
            if (clash != out.end()) {
                warn("namespace '" + clash->ns + "' collision between '" + clash->dir + "' and '" + (*read)->dir +
                     "'; keeping first");
                continue;
            }
            out.push_back(std::move(**read));
        }
        return out;
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

bool isWasmBackend(std::string_view manifestJson) {
    Arena arena;
    auto root = json::parse(arena, manifestJson, {.maxBytes = kManifestFileBytes});
    if (!root)
        return false;
    const json::Value *m = manifestOf(*root);
    const json::Value *backend = m ? m->findObject("backend") : nullptr;
    return backend && backend->stringOr("kind", "") == "wasm";
}

std::string manifestVersion(std::string_view manifestJson) {
    Arena arena;
    auto root = json::parse(arena, manifestJson, {.maxBytes = kManifestFileBytes});
    if (!root)
        return "0.0.0";
    const json::Value *m = manifestOf(*root);
    const json::Value *v = m ? m->findString("version") : nullptr;
    return v ? std::string(v->asString()) : "0.0.0";
}

} // namespace tovra::plugins
