// The database's tables, created at every open (each statement is idempotent), and the
// migrations from older layouts.
#pragma once

#include "core/base/error.h"

#include <sqlite3.h>

#include <string_view>

namespace tovra::storage {

Result<bool> tableExists(sqlite3 *db, std::string_view name);

// Renames the legacy tables, runs the schema script, adds scheduler_jobs.paused where it
// is missing and attaches the in-memory database `mem` with its records table.
Status bootstrapSchema(sqlite3 *db);

} // namespace tovra::storage
