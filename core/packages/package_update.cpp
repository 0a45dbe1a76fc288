#include "core/packages/package_update.h"

#include "core/base/log.h"
#include "core/packages/archive.h"
#include "core/packages/registry.h"
#include "core/packages/safe_path.h"

#include <filesystem>
#include <stdlib.h>

namespace tovra::packages {

namespace {

namespace fs = std::filesystem;

struct Requirement {
    std::string ns;
    std::string versionText; // "latest" when the manifest gives none
};

std::vector<Requirement> requirementsOf(std::string_view archive) {
    std::vector<Requirement> out;
    auto text = readArchiveManifest(archive);
    if (!text || !*text)
        return out;
    Arena arena;
    auto manifest = json::parse(arena, **text);
    if (!manifest || !manifest->isObject())
        return out;
    const json::Value *requires_ = manifest->find("requires");
    if (requires_ == nullptr || !requires_->isArray())
        return out;
    for (const json::Value &r : *requires_) {
        const json::Value *ns = r.isObject() ? r.findString("plugin") : nullptr;
        if (ns == nullptr)
            continue;
        const json::Value *v = r.findString("version");
        out.push_back({std::string(ns->asString()), v ? std::string(v->asString()) : std::string("latest")});
    }
    return out;
}

void warn(const std::string &line) { log::warning("runtime", "tovra.update: " + line); }

// A directory removed with everything in it when the update ends.
class StagingDir {
public:
    StagingDir() = default;
    StagingDir(const StagingDir &) = delete;
    ~StagingDir() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // Beside the plugins directory, on the same file system, so approved files move by rename.
    Status create(const std::string &pluginsDir) {
        TRY_STATUS(makeDirs(pluginsDir));
        fs::path dir = fs::path(pluginsDir).lexically_normal();
        if (!dir.has_filename()) // "plugins/" names the same directory as "plugins"
            dir = dir.parent_path();
        fs::path parent = dir.parent_path();
        std::string tmpl = (parent / ".tovra-plugin-staging-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            return fail(errorFromErrno(errno));
        path_ = tmpl;
        return {};
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Moves every file of a staged version directory into place, replacing same-named files
// and leaving other files of that version directory alone.
Status moveInto(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        fs::path target = to / fs::relative(it->path(), from, ec);
        TRY_STATUS(makeDirs(target.parent_path().string()));
        fs::rename(it->path(), target, ec);
        if (ec)
            return fail(Error::IoError);
    }
    return ec ? fail(Error::IoError) : Status{};
}

} // namespace

std::string resolvePluginsDir(const EnvMap &env, const std::string &dataDir) {
    if (auto it = env.find("TOVRA_PLUGINS_DIR"); it != env.end() && !it->second.empty())
        return it->second;
    return dataDir + "/plugins";
}

InstallOutcome updateFromRegistry(const UpdateContext &ctx, std::string_view name) {
    auto fetched = registry::fetchPackageKind(ctx.env, name, std::nullopt, false, ctx.http);
    if (!fetched)
        return std::unexpected(InstallFailure{"REGISTRY_FETCH", std::string(errorName(fetched.error())), {}});

    StagingDir staging;
    std::vector<StagedPlugin> staged;
    for (const Requirement &req : requirementsOf(fetched->bytes)) {
        std::optional<std::string_view> range;
        if (req.versionText != "latest" && !req.versionText.empty())
            range = req.versionText;
        auto plugin = registry::fetchPackageKind(ctx.env, req.ns, range, true, ctx.http);
        if (!plugin) {
            warn("fetch plugin " + req.ns + " (" + req.versionText + ") failed: " +
                 std::string(errorName(plugin.error())));
            continue;
        }
        std::string_view bytes = plugin->bytes;
        if (bytes.size() < 2 || uint8_t(bytes[0]) != 0x1f || uint8_t(bytes[1]) != 0x8b)
            continue;
        // The name passed the fetch's check; the version comes from meta.json.
        if (!isSafeComponent(plugin->version)) {
            warn("unpack " + req.ns + " failed: UnsafePath");
            continue;
        }
        if (staging.path().empty())
            if (auto st = staging.create(ctx.pluginsDir); !st) {
                warn("unpack " + req.ns + " failed: " + std::string(errorName(st.error())));
                continue;
            }
        std::string versionDir = staging.path() + "/" + req.ns + "/" + plugin->version;
        if (auto st = unpackPlugin(bytes, versionDir); !st) {
            warn("unpack " + req.ns + " failed: " + std::string(errorName(st.error())));
            continue;
        }
        if (auto st = registry::fetchStdioBinaryForHost(ctx.env, req.ns, plugin->version, versionDir, ctx.http); !st)
            warn("fetch binary " + req.ns + " failed: " + std::string(errorName(st.error())));
        Io io;
        auto manifestText = io.readFile(versionDir + "/tplugin.json", size_t(1) << 20);
        staged.push_back({req.ns, plugin->version, plugin->sha256, manifestText ? *manifestText : std::string()});
    }

    InstallOptions options;
    options.staged = staged;
    options.afterApproval = [&]() -> Status {
        for (const StagedPlugin &p : staged) {
            fs::path from = fs::path(staging.path()) / p.name / p.version;
            if (auto st = moveInto(from, fs::path(ctx.pluginsDir) / p.name / p.version); !st)
                return st;
        }
        if (ctx.reloadPlugins)
            ctx.reloadPlugins();
        return {};
    };
    return installBytes(ctx.install, fetched->bytes, options);
}

} // namespace tovra::packages
