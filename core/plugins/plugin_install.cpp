#include "core/plugins/plugin_install.h"

#include "core/base/io.h"
#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/packages/safe_path.h"
#include "core/packages/validator.h"
#include "core/plugins/plugin_loader.h"

#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovra::plugins {

namespace {

namespace fs = std::filesystem;

using Failed = std::unexpected<InstallFailure>;

Failed invalid(std::string_view message) { return Failed(InstallFailure{"VALIDATION_MANIFEST", message}); }
Failed internal(std::string_view message) { return Failed(InstallFailure{"INTERNAL", message}); }

struct File {
    std::string_view rel;
    std::string_view b64;
    bool exec = false;
};

// The id names a directory of the plugins directory: a manifest id or a plugin namespace.
bool isSafeId(std::string_view id) {
    if (id.empty() || id.size() > 64 || id.front() == '-')
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// A hidden directory that the scan and provisioning pass over; removed unless kept.
struct Staging {
    std::string path;
    bool kept = false;
    ~Staging() {
        std::error_code ec;
        if (!kept && !path.empty())
            fs::remove_all(path, ec);
    }
};

std::expected<std::vector<File>, InstallFailure> collectFiles(const json::Value &params, const json::Value &manifest,
                                                              std::string_view id, std::string &defaultRel) {
    std::vector<File> files;
    if (const json::Value *list = params.find("files")) {
        if (!list->isArray())
            return invalid("params.files not array");
        for (const json::Value &f : *list) {
            const json::Value *rel = f.findString("rel");
            const json::Value *b64 = f.findString("b64");
            if (rel && b64)
                files.push_back({rel->asString(), b64->asString(), f.trueAt("exec")});
        }
        if (files.empty())
            return invalid("params.files empty");
        return files;
    }
    const json::Value *wasm = params.findString("wasm_b64");
    if (wasm == nullptr)
        return invalid("missing params.files or params.wasm_b64");
    // Where the scan looks for the module: backend.path, or "dist/<id>.wasm" by default.
    std::string_view path = "dist";
    if (const json::Value *backend = manifest.findObject("backend"))
        path = backend->stringOr("path", "dist");
    defaultRel = path == "dist" ? "dist/" + std::string(id) + ".wasm" : std::string(path);
    files.push_back({defaultRel, wasm->asString(), false});
    return files;
}

// Moves the staged directory to the version directory, setting a package already there
// aside first and removing it once the new one is in place.
bool moveIntoPlace(const std::string &staged, const std::string &target) {
    std::error_code ec;
    std::string aside;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        aside = staged + ".old";
        if (::rename(target.c_str(), aside.c_str()) != 0)
            return false;
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        if (!aside.empty())
            (void)::rename(aside.c_str(), target.c_str());
        return false;
    }
    if (!aside.empty())
        fs::remove_all(aside, ec);
    return true;
}

std::expected<void, InstallFailure> install(const std::string &pluginsDir, const json::Value &params,
                                            std::string &pluginDir) {
    const json::Value *text = params.findString("manifest_json");
    if (text == nullptr)
        return invalid("missing params.manifest_json");
    Arena arena;
    auto doc = json::parse(arena, text->asString(), {.maxBytes = kManifestFileBytes});
    if (!doc)
        return invalid("bad manifest_json");
    const json::Value *manifest = doc->isObject() ? &*doc : nullptr;
    if (manifest)
        if (const json::Value *inner = manifest->find("manifest"))
            manifest = inner->isObject() ? inner : nullptr;
    if (manifest == nullptr)
        return invalid("manifest not object");
    const json::Value *idValue = manifest->findString("id");
    if (idValue == nullptr)
        idValue = manifest->findString("namespace");
    if (idValue == nullptr)
        return invalid("manifest missing id");
    std::string_view id = idValue->asString();
    std::string_view version = manifest->stringOr("version", "0.0.0");
    if (!isSafeId(id) || !validator::isVersionDirName(version))
        return invalid("unsafe id or version");

    pluginDir = pluginsDir + "/" + std::string(id);
    std::string target = pluginDir + "/" + std::string(version);
    if (!ensureDirRecursive(pluginDir))
        return internal("mkdir plugin dir");
    Staging staging;
    std::string tmpl = pluginDir + "/.install-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return internal("mkdir plugin dir");
    staging.path = tmpl;
    if (::chmod(staging.path.c_str(), 0755) != 0)
        return internal("mkdir plugin dir");
    if (!packages::writeWholeFile(staging.path + "/tplugin.json", text->asString()))
        return internal("write tplugin.json");

    std::string defaultRel;
    auto files = collectFiles(params, *manifest, id, defaultRel);
    if (!files)
        return Failed(files.error());
    for (const File &f : *files) {
        if (f.b64.size() % 4 != 0)
            return invalid("bad file base64");
        auto bytes = packages::decodeBase64(f.b64);
        if (!bytes)
            return invalid("bad file base64");
        if (!packages::isSafeArchiveEntry(f.rel))
            return invalid("unsafe file rel");
        std::string path = staging.path + "/" + std::string(f.rel);
        if (size_t slash = path.rfind('/'); slash > staging.path.size())
            (void)ensureDirRecursive(std::string_view(path).substr(0, slash));
        if (!packages::writeWholeFile(path, *bytes))
            return internal("write plugin file");
        if (f.exec && ::chmod(path.c_str(), 0755) != 0)
            return internal("write plugin file");
    }
    if (!moveIntoPlace(staging.path, target))
        return internal("rename plugin dir");
    staging.kept = true;
    return {};
}

} // namespace

std::expected<void, InstallFailure> installPackage(const std::string &pluginsDir, const json::Value &params) {
    std::string pluginDir;
    std::expected<void, InstallFailure> r;
    try {
        r = install(pluginsDir, params, pluginDir);
    } catch (const std::bad_alloc &) {
        r = internal("OutOfMemory");
    }
    // A plugin directory this install left empty goes too; one with packages stays.
    if (!r && !pluginDir.empty())
        (void)::rmdir(pluginDir.c_str());
    return r;
}

} // namespace tovra::plugins
