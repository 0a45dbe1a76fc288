// Plugin packages in the plugins directory: "<plugins>/<name>/<version>/tplugin.json" with
// the WebAssembly module or the executable beside it. A version directory that is a symbolic
// link is a dev link (a developer's working copy). Nothing here registers or starts a
// plugin; the reconciler does (reconcile.h).
//
// The readers touch only the file system and the log and take no lock: scans may run beside
// plugin calls and other scans.
#pragma once

#include "core/base/io.h"
#include "core/packages/semver.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::plugins {

inline constexpr size_t kManifestFileBytes = 1048576;
inline constexpr size_t kWasmModuleBytes = 67108864;
// The executable of a stdio package is "<base>-<host target>", else "<base>".
inline constexpr std::string_view kHostTarget = "linux-x86_64";

// One package version found on disk.
struct DiskPlugin {
    std::string name;         // the plugin directory's name
    std::string versionName;  // the version directory's name
    std::string ns;           // the manifest's namespace
    std::string manifestJson; // the whole tplugin.json
    std::string wasmBytes;    // WebAssembly packages
    std::string exePath;      // stdio packages
    std::string dir;          // "<plugins>/<name>/<version>"
    semver::Version version;  // from the directory's name, not the manifest
    bool isStdio = false;
    bool devLink = false;
};

// Reads "<pluginDir>/<versionName>". None when the version is unusable (a warning logged
// where it names a cause: an unreadable manifest or module, an unknown backend kind, no
// executable); OutOfMemory.
Result<std::optional<DiskPlugin>> readVersionDir(Io &io, std::string_view name, std::string_view pluginDir,
                                                 std::string_view versionName, semver::Version version, bool devLink);

// Every plugin directory's highest version, one package per namespace (the first listed
// wins a collision, with a warning), in listing order. A missing plugins directory is an
// empty list; one that cannot be listed is its error.
Result<std::vector<DiskPlugin>> scanDisk(Io &io, const std::string &pluginsDir);

// The highest version entry of a plugin directory's listing that `accept` takes (entries
// that are directories or links and do not start with "."); none when there is none.
struct VersionDirEntry {
    std::string name;
    semver::Version version;
    bool devLink = false;
};
template <class Accept>
std::optional<VersionDirEntry> highestVersionEntry(const std::vector<DirEntry> &entries, Accept accept);

// The manifest's backend.kind is exactly "wasm" (the manifest under "manifest" or the root).
bool isWasmBackend(std::string_view manifestJson);
// The manifest's "version" string, "0.0.0" when it has none.
std::string manifestVersion(std::string_view manifestJson);

// --- inline -------------------------------------------------------------------------------

inline bool isListedPackageEntry(const DirEntry &e) {
    return !e.name.empty() && e.name[0] != '.' && (e.kind == EntryKind::Directory || e.kind == EntryKind::Symlink);
}

template <class Accept>
std::optional<VersionDirEntry> highestVersionEntry(const std::vector<DirEntry> &entries, Accept accept) {
    std::optional<VersionDirEntry> best;
    for (const DirEntry &e : entries) {
        if (!isListedPackageEntry(e))
            continue;
        semver::Version v = semver::Version::parse(e.name);
        if (!accept(e.name, v) || (best && !(v > best->version)))
            continue;
        best = VersionDirEntry{e.name, v, e.kind == EntryKind::Symlink};
    }
    return best;
}

} // namespace tovra::plugins
