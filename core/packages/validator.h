// The package validator: every package passes it before the system trusts it, at install,
// when the runtime loads a stored package, when listings summarise stored packages and when
// the plugin host checks a plugin's manifest. It parses the stored package text once,
// checks the manifest member by member in a fixed order, hands the UI tree to the UI tree
// validator and stops at the first violation.
//
// A pure function: no storage, no state between calls; concurrent calls with distinct
// arenas are independent. Every text it returns or writes lives in the caller's arena.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/vocabulary/limits.h"
#include "core/ui/tree_validator.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovra::validator {

// Where and why a manifest rule failed. The caller starts with both empty; a failing rule
// overwrites both.
struct Diagnostic {
    std::string_view path;
    std::string_view message;
};

// The summary of a valid package; texts are views into the package text or the parsed
// tree, valid as long as the caller's arena.
struct ValidatedPackage {
    std::string_view text;
    std::string_view id;
    std::string_view name; // the default text of manifest.name
    std::optional<std::string_view> description;
    std::optional<std::string_view> docs;
    std::string_view version;
    std::string_view renderer; // "auto" when absent; "" for a plugin manifest
    std::optional<std::string_view> window_style;
    uint32_t schema_revision = 1;
    std::optional<uint32_t> window_width;
    std::optional<uint32_t> window_height;
    std::optional<bool> window_resizable;
};

// Errors: ResourceTooLarge (text over limits.maxPackageBytes, nothing written);
// ValidationManifest, NotFoundField, PermissionUnknown (the diagnostic filled);
// ValidationUi, ResourceTooDeep, ResourceTooLarge from the UI tree (only uiFailure
// filled); OutOfMemory.
Result<ValidatedPackage> validatePackageJsonFull(Arena &arena, std::string_view packageText,
                                                 const vocabulary::Limits &limits = vocabulary::kDefaultLimits,
                                                 ui::validator::FailureRecord *uiFailure = nullptr,
                                                 Diagnostic *diagnostic = nullptr);

// ---- the rule sets and helpers the frame applies (each usable on its own) ----------

// Byte-exact membership.
bool inList(std::string_view text, std::span<const std::string_view> table);
// Digits and points only, at least one point, none first, last or doubled.
bool isSemverish(std::string_view text);
bool isHttpUrl(std::string_view text);
// 1..256 bytes, not absolute, no ".." or NUL, an image extension (case-insensitive).
bool isRelativeAssetPath(std::string_view text);
// A plugin namespace: non-empty, a-z, 0-9 and underscore only.
bool isPluginNamespace(std::string_view ns);
// A plugin version that can name a directory under its namespace without climbing out of it
// or hiding: letters, digits, ".", "-", "+" and "_", no leading "." and no "..".
bool isVersionDirName(std::string_view version);

// An i18n text: a string, or an object whose `default` is a string. None when absent.
Result<std::optional<std::string_view>> extractI18nDefault(Arena &arena, const json::Value *value,
                                                           Diagnostic *diagnostic, std::string_view path);

// `settings` and `auth` blocks; path is "manifest.settings" or "manifest.auth".
Status validateFieldGroups(Arena &arena, const json::Value &block, std::string_view path, Diagnostic *diagnostic);
// One member of manifest.collections. Errors: ValidationManifest, NotFoundField.
Status validateCollection(Arena &arena, std::string_view name, const json::Value &def, Diagnostic *diagnostic);
// The distinct field names of a valid collection's `indexes`.
size_t indexedFieldCount(const json::Value &def);
// The rules of a manifest whose `plugin` is true.
Status validatePluginExtensions(Arena &arena, const json::Value &manifest, Diagnostic *diagnostic);

} // namespace tovra::validator
