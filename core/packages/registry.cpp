#include "core/packages/registry.h"

#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/packages/safe_path.h"
#include "core/packages/semver.h"

#include <sys/stat.h>

namespace tovra::packages::registry {

namespace {

const json::Value *textMember(const json::Value &obj, std::string_view name) { return obj.findString(name); }

std::optional<std::string> optText(const json::Value &obj, std::string_view name) {
    if (const json::Value *v = textMember(obj, name))
        return std::string(v->asString());
    return std::nullopt;
}

Result<json::Value> parseMeta(Arena &arena, std::string_view text) {
    auto meta = json::parse(arena, text);
    if (!meta || !meta->isObject())
        return fail(Error::BadMeta);
    return *meta;
}

// A download is used only when meta.json vouches for it.
Status verify(std::string_view bytes, const std::optional<std::string> &expected) {
    if (!expected)
        return fail(Error::Sha256Missing);
    if (sha256Hex(bytes) != *expected)
        return fail(Error::Sha256Mismatch);
    return {};
}

} // namespace

Source Source::pick(const EnvMap &env) {
    if (auto it = env.find("TOVRA_REGISTRY_DIR"); it != env.end())
        return {Kind::Directory, it->second};
    if (auto it = env.find("TOVRA_REGISTRY"); it != env.end())
        return {Kind::Url, it->second};
    return {Kind::Url, std::string(kDefaultRegistryUrl)};
}

Result<std::string> read(const Source &source, std::string_view directory, std::string_view file,
                         const HttpLimits &limits) {
    std::string path = source.text + "/" + std::string(directory) + "/" + std::string(file);
    if (source.kind == Source::Kind::Directory) {
        Io io;
        return io.readFile(path, kMaxRegistryFileBytes);
    }
    HttpLimits capped = limits;
    capped.maxBodyBytes = std::min(capped.maxBodyBytes, kMaxRegistryFileBytes);
    return httpGet(path, capped);
}

namespace {

// refused: the address is no URL at all.
std::string failureText(Error e, std::string_view url, bool &refused) {
    switch (e) {
    case Error::InvalidUrl: {
        std::string_view scheme = url.substr(0, url.find(':'));
        // A scheme of its own (file:) answers with something that is not an HTTP response.
        if (net::hasUrlScheme(url) && scheme != "http" && scheme != "https")
            return "The server's response was not an HTTP response.";
        refused = true;
        return "invalid registry URL";
    }
    case Error::InsecureUrl: return "The registry must be reached over https (plain http only on this computer).";
    case Error::HttpTimeout: return "The request timed out.";
    case Error::ConnectionFailed: return "Could not connect to the server.";
    case Error::TlsFailure: return "A secure connection to the server could not be made.";
    case Error::ResourceTooLarge: return "The registry's catalogue is too large.";
    case Error::OutOfMemory: return "Not enough memory to read the registry's catalogue.";
    default: return "The network connection was lost.";
    }
}

} // namespace

CatalogueRead readCatalogue(const Source &source, std::string_view directory, const HttpLimits &limits) {
    CatalogueRead out;
    if (source.kind == Source::Kind::Directory) {
        auto bytes = read(source, directory, "index.json", limits);
        if (bytes)
            out.bytes = std::move(*bytes);
        else
            out.failure = "The registry's catalogue could not be read (" + std::string(errorName(bytes.error())) + ").";
        return out;
    }
    std::string url = source.text + "/" + std::string(directory) + "/index.json";
    HttpLimits capped = limits;
    capped.maxBodyBytes = std::min(capped.maxBodyBytes, kMaxRegistryFileBytes);
    auto answer = net::httpGetAnswer(url, {}, capped);
    if (!answer) {
        out.failure = failureText(answer.error(), url, out.refused);
    } else if (answer->status != 200) {
        out.failure = "registry returned HTTP " + std::to_string(answer->status);
        out.refused = true;
    } else
        out.bytes = std::move(answer->body);
    return out;
}

std::optional<PickedVersion> pickVersion(const json::Value &meta, std::optional<std::string_view> range) {
    const json::Value *versions = meta.isObject() ? meta.find("versions") : nullptr;
    if (versions == nullptr || !versions->isArray())
        return std::nullopt;
    auto pickedFrom = [](const json::Value &entry) {
        return PickedVersion{std::string(entry.findString("version")->asString()),
                             std::string(entry.findString("file")->asString()), optText(entry, "sha256")};
    };
    if (!range) {
        const json::Value *latest = meta.findString("latest");
        if (latest == nullptr || versions->size() == 0)
            return std::nullopt;
        for (const json::Value &entry : *versions) {
            if (!entry.isObject())
                continue;
            const json::Value *v = entry.findString("version");
            if (v == nullptr || v->asString() != latest->asString())
                continue;
            if (entry.findString("file") == nullptr)
                return std::nullopt;
            return pickedFrom(entry);
        }
        return std::nullopt;
    }
    const json::Value *best = nullptr;
    semver::Version bestVersion;
    for (const json::Value &entry : *versions) {
        const json::Value *v = entry.isObject() ? entry.findString("version") : nullptr;
        if (v == nullptr)
            continue;
        semver::Version parsed = semver::Version::parse(v->asString());
        if (!semver::satisfies(parsed, *range) || entry.findString("file") == nullptr)
            continue;
        if (best == nullptr || parsed > bestVersion) {
            best = &entry;
            bestVersion = parsed;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return pickedFrom(*best);
}

Result<FetchedPackage> fetchPackageKind(const EnvMap &env, std::string_view name,
                                        std::optional<std::string_view> range, bool plugin,
                                        const HttpLimits &limits) {
    if (!isSafeComponent(name))
        return fail(Error::UnsafePath);
    Source source = Source::pick(env);
    std::string directory = std::string(plugin ? "plugins/" : "tovras/") + std::string(name);
    auto metaText = read(source, directory, "meta.json", limits);
    if (!metaText)
        return fail(Error::HttpError);
    Arena arena;
    json::Value meta = TRY(parseMeta(arena, *metaText));
    auto picked = pickVersion(meta, range);
    if (!picked)
        return fail(Error::VersionNotFound);
    if (!isSafeRelativePath(picked->file))
        return fail(Error::UnsafePath);
    if (!picked->sha256)
        return fail(Error::Sha256Missing);
    auto bytes = read(source, directory, picked->file, limits);
    if (!bytes)
        return fail(Error::HttpError);
    TRY_STATUS(verify(*bytes, picked->sha256));
    return FetchedPackage{std::move(*bytes), std::move(picked->version), std::move(*picked->sha256)};
}

std::string_view hostTarget() {
#if defined(__aarch64__)
    return "linux-arm64";
#else
    return "linux-x86_64";
#endif
}

Status fetchStdioBinaryForHost(const EnvMap &env, std::string_view pluginName, std::string_view version,
                               const std::string &versionDir, const HttpLimits &limits) {
    Arena arena;
    {
        Io io;
        auto text = io.readFile(versionDir + "/tplugin.json", size_t(1) << 20);
        if (!text)
            return {};
        auto root = json::parse(arena, *text);
        if (!root || !root->isObject())
            return {};
        const json::Value *manifest = &*root;
        if (const json::Value *m = root->find("manifest")) {
            if (!m->isObject())
                return {};
            manifest = m;
        }
        const json::Value *backend = manifest->findObject("backend");
        if (backend == nullptr || backend->stringOr("kind", "wasm") != "stdio")
            return {};
    }
    if (!isSafeComponent(pluginName) || !isSafeComponent(version))
        return fail(Error::UnsafePath);
    Source source = Source::pick(env);
    std::string directory = "plugins/" + std::string(pluginName);
    auto metaText = read(source, directory, "meta.json", limits);
    if (!metaText)
        return fail(Error::HttpError);
    json::Value meta = TRY(parseMeta(arena, *metaText));
    const json::Value *versions = meta.find("versions");
    if (versions == nullptr || !versions->isArray())
        return fail(Error::BadMeta);

    const json::Value *binaries = nullptr;
    for (const json::Value &entry : *versions) {
        const json::Value *v = entry.isObject() ? entry.findString("version") : nullptr;
        if (v != nullptr && v->asString() == version) {
            binaries = entry.find("binaries");
            break;
        }
    }
    if (binaries == nullptr || !binaries->isArray() || binaries->size() == 0)
        return fail(Error::UnsupportedPlatform);
    const json::Value *chosen = nullptr;
    for (const json::Value &b : *binaries) {
        if (b.isObject() && b.stringOr("target", "") == hostTarget() && b.findString("file") != nullptr) {
            chosen = &b;
            break;
        }
    }
    if (chosen == nullptr)
        return fail(Error::UnsupportedPlatform);
    std::string file(chosen->findString("file")->asString());
    if (!isSafeRelativePath(file))
        return fail(Error::UnsafePath);
    std::optional<std::string> sha = optText(*chosen, "sha256");
    if (!sha)
        return fail(Error::Sha256Missing);
    auto bytes = read(source, directory, std::string(version) + "/" + file, limits);
    if (!bytes)
        return fail(Error::HttpError);
    TRY_STATUS(verify(*bytes, sha));

    std::string destination = versionDir + "/" + file;
    if (size_t slash = destination.rfind('/'); slash != std::string::npos && slash > 0)
        if (!makeDirs(destination.substr(0, slash)))
            return fail(Error::HttpError);
    if (!writeWholeFile(destination, *bytes))
        return fail(Error::HttpError);
    (void)::chmod(destination.c_str(), 0755);
    return {};
}

} // namespace tovra::packages::registry
