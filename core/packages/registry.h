// The registry client: a directory tree (TOVRA_REGISTRY_DIR) or the same tree over HTTP
// (TOVRA_REGISTRY, else the default service) with "<kind>/index.json",
// "<kind>/<name>/meta.json", the archives beside it and plugin executables under
// "plugins/<name>/<version>/". Everything downloaded must carry a SHA-256 in meta.json and
// match it. Nothing is kept between calls: each call picks the source again.
#pragma once

#include "core/base/error.h"
#include "core/base/io.h"
#include "core/base/json.h"
#include "core/net/http_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::packages::registry {

using net::HttpLimits;
using net::httpGet;

inline constexpr std::string_view kDefaultRegistryUrl = "https://registry.tovra.dev";
inline constexpr size_t kMaxRegistryFileBytes = size_t(64) << 20;

struct Source {
    enum class Kind { Directory, Url };
    Kind kind = Kind::Url;
    std::string text;

    // TOVRA_REGISTRY_DIR wins over TOVRA_REGISTRY; without either, the default service.
    static Source pick(const EnvMap &env);
};

// The bytes of "<source>/<directory>/<file>". A directory source reads at most 64 MiB
// (StreamTooLong past that) and passes the file system's errors on; a URL source those of
// httpGet.
Result<std::string> read(const Source &source, std::string_view directory, std::string_view file,
                         const HttpLimits &limits = {});

// "<source>/<directory>/index.json" as the store shows it: its bytes, or why it could not be
// read in the user's words: "registry returned HTTP <status>" for any answer but 200,
// "invalid registry URL", or a description of the transport's failure. refused is true for the
// first two: the registry answered but not with the file, or its address is no URL at all (so
// nothing else under it is worth asking for either).
struct CatalogueRead {
    std::optional<std::string> bytes;
    std::string failure;
    bool refused = false;
};
CatalogueRead readCatalogue(const Source &source, std::string_view directory, const HttpLimits &limits = {});

struct PickedVersion {
    std::string version;
    std::string file;
    std::optional<std::string> sha256;
};

// Without a range: the first entry whose version equals `latest`; with one, the highest
// satisfying version (the earlier entry among equals). Only entries with a text `file` count.
std::optional<PickedVersion> pickVersion(const json::Value &meta, std::optional<std::string_view> range);

struct FetchedPackage {
    std::string bytes;
    std::string version;
    std::string sha256; // the verified digest of bytes
};

// A tovra ("tovras/<name>") or plugin ("plugins/<name>") archive. Errors: UnsafePath (a name
// or a file name that would leave the registry tree), HttpError (meta.json or the archive
// could not be read), BadMeta, VersionNotFound, Sha256Missing, Sha256Mismatch.
Result<FetchedPackage> fetchPackageKind(const EnvMap &env, std::string_view name,
                                        std::optional<std::string_view> range, bool plugin,
                                        const HttpLimits &limits = {});

// The target whose executable a stdio plugin needs on this machine.
std::string_view hostTarget();

// After a plugin version was unpacked into versionDir: when its tplugin.json names a stdio
// backend, fetches this host's executable into versionDir (mode 0755). Does nothing for other
// backends or an unreadable manifest. Errors: UnsafePath, HttpError, BadMeta,
// UnsupportedPlatform, Sha256Missing, Sha256Mismatch.
Status fetchStdioBinaryForHost(const EnvMap &env, std::string_view pluginName, std::string_view version,
                               const std::string &versionDir, const HttpLimits &limits = {});

} // namespace tovra::packages::registry
