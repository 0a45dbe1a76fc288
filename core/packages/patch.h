// Package patches: edits of an installed tovra's stored package (collections, fields,
// permissions, metadata, UI) with the matching migration of its stored records, applied in
// one write transaction that also raises the schema revision and writes an audit row.
#pragma once

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/packages/install_pipeline.h"
#include "core/vocabulary/limits.h"
#include "core/storage/provider.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tovra::packages::patch {

inline constexpr std::string_view kKnownPermissions[] = {"data:read",     "data:write",     "data:search",
                                                         "settings:read", "settings:write", "ui:custom-component"};
inline constexpr std::string_view kKnownMetadataFields[] = {"name", "description", "version", "icon"};

using AffectedSet = std::set<std::string, std::less<>>;

// Applies one operation to the parsed package (manifest and root edited in place) and runs
// its record statement on the database; the number of record rows it changed. Errors:
// ValidationPatch, MigrationDestructiveNotAllowed, NotFoundCollection, NotFoundField,
// ConflictDuplicate, UnsupportedOp, PrepareFailed, BindFailed, StepFailed, Constraint.
Result<uint64_t> applyOneOp(Arena &arena, sqlite3 *db, std::string_view appId, json::Value &manifest,
                            json::Value &package, std::string_view op, const json::Value &operation,
                            bool allowDestructive, AffectedSet &affected);

// The JSON text of an addField default, as it is handed to json() in SQL; ValidationPatch for
// a string with a control character, quotation mark, reverse solidus or apostrophe, and for
// arrays and objects.
Result<std::string> defaultText(const json::Value &value);

struct PatchReport {
    uint64_t opsApplied = 0;
    uint64_t recordsTouched = 0;
    uint32_t newRevision = 0;
    std::vector<std::string> affected;
    std::string packageJson; // the new stored package
    std::vector<std::string> addedPermissions; // granted by the new package, not by the stored one
};

struct PatchContext {
    storage::Provider *provider = nullptr;
    vocabulary::Limits limits = vocabulary::kDefaultLimits;
    // Loads the edited package into the runtime; its failure rolls the patch back.
    std::function<Status(std::string_view packageText)> load;
    // When set, a patch that grants a permission the stored package lacks commits only after
    // the host approves the install confirmation of the patched package. Unset for the host's
    // own requests.
    const InstallContext *consent = nullptr;
};

// Errors besides the operations': NotFoundTovra, ValidationPatch, ConflictSchemaRevision,
// ExecFailed, the validator's errors for an edited package it refuses, and the load's error
// (reported through loadError). Everything is rolled back on any of them.
struct PatchFailure {
    Error error;
    bool atLoad = false;   // the runtime refused the edited package
    bool declined = false; // the user did not approve the permissions it adds
};

std::expected<PatchReport, PatchFailure> applyPatch(const PatchContext &ctx, std::string_view appId,
                                                    const json::Value &patch, std::string_view patchText,
                                                    bool allowDestructive);

// {"ops_applied":..,"records_touched":..,"new_schema_revision":..,"affected_collections":[..],"warnings":[]}
std::string reportJson(const PatchReport &report);

} // namespace tovra::packages::patch
