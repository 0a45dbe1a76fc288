// The package archive (.tovra) and the plugin archive: one gzip member around a tar stream.
// A package archive becomes the package JSON in memory; a plugin archive is written into
// one version directory. Both read only what they are given and keep nothing.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::packages {

// Inflated bytes allowed for one kept entry and for the whole archive. Past either the read
// fails with ResourceTooLarge.
struct ArchiveLimits {
    uint64_t maxEntryBytes;
    uint64_t maxTotalBytes;
};
// A package JSON is capped at 256 KiB by the validator; the members may be larger only by
// being invalid, so these caps are generous.
inline constexpr ArchiveLimits kPackageArchiveLimits{uint64_t(8) << 20, uint64_t(64) << 20};
// Plugin archives carry modules and executables.
inline constexpr ArchiveLimits kPluginArchiveLimits{uint64_t(64) << 20, uint64_t(256) << 20};

struct UnpackedPackage {
    std::string text; // compact: {"manifest":...,"ui":...[,"css":"..."]}
    json::Value root; // the same, parsed, in the caller's arena
};

// Errors: MissingManifest, MissingUi, DuplicateEntry (two files of one name as tar -x sees it:
// "./app.json" and "app.json" are one), the gzip and tar errors, the JSON errors of app.json or
// ui.json (SyntaxError, DuplicateField, TooDeep, InvalidUtf8), ResourceTooLarge, OutOfMemory.
Result<UnpackedPackage> unpackPackage(Arena &arena, std::string_view archive,
                                      const ArchiveLimits &limits = kPackageArchiveLimits);
Result<std::string> unpackArchive(std::string_view archive);

// The content of the first regular file named exactly "app.json"; none when there is none.
Result<std::optional<std::string>> readArchiveManifest(std::string_view archive);

// Writes the archive's regular files under destination (created with its parents). Entry
// names with ".." anywhere or a leading "/" end the unpack with UnsafePath, a second file of
// one name (after dropping empty and "." components) with DuplicateEntry; names whose last
// component starts with "._" are skipped. Files written before a failure stay.
Status unpackPlugin(std::string_view archive, const std::string &destination,
                    const ArchiveLimits &limits = kPluginArchiveLimits);

// mkdir -p with mode 0777 (before the umask). Errors: the file system's.
Status makeDirs(const std::string &path);
// Creates or truncates the file (mode 0666 before the umask) and writes the bytes.
Status writeWholeFile(const std::string &path, std::string_view bytes);

} // namespace tovra::packages
