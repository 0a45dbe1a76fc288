// Writing a plugin package into the plugins directory for the "plugins.install" verb. The
// package is written whole into a hidden staging directory beside its version directory and
// renamed into place once every file is written, so a failed install leaves nothing and a
// scan never reads half a package.
#pragma once

#include "core/base/json.h"

#include <expected>
#include <string>
#include <string_view>

namespace tovra::plugins {

struct InstallFailure {
    std::string_view code; // "VALIDATION_MANIFEST" or "INTERNAL"
    std::string_view message;
};

// params: {"manifest_json": text, "files": [{"rel","b64","exec"?}...]} or, without files,
// {"manifest_json", "wasm_b64"}. The package goes to "<pluginsDir>/<id>/<version>", replacing
// a package of the same version.
std::expected<void, InstallFailure> installPackage(const std::string &pluginsDir, const json::Value &params);

} // namespace tovra::plugins
