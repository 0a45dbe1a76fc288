#include "core/storage/schema.h"

#include "core/storage/sqlite_stmt.h"

#include <string>

namespace tovra::storage {

namespace {

constexpr const char *kSchema = R"sql(PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS tovras (
  id              TEXT PRIMARY KEY,
  package_json    TEXT NOT NULL,
  schema_revision INTEGER NOT NULL,
  installed_at    INTEGER NOT NULL,
  updated_at      INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS records (
  id          TEXT PRIMARY KEY,
  app_id      TEXT NOT NULL,
  collection  TEXT NOT NULL,
  data_json   TEXT NOT NULL,
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_records_app_coll ON records(app_id, collection);
CREATE INDEX IF NOT EXISTS idx_records_updated  ON records(updated_at);
-- The listing's default order and its since order read these, so a page never sorts the collection.
CREATE INDEX IF NOT EXISTS idx_records_app_coll_created ON records(app_id, collection, created_at, id);
CREATE INDEX IF NOT EXISTS idx_records_app_coll_updated ON records(app_id, collection, updated_at, id);
CREATE TABLE IF NOT EXISTS tovra_settings (
  app_id      TEXT NOT NULL,
  key         TEXT NOT NULL,
  value_json  TEXT NOT NULL,
  updated_at  INTEGER NOT NULL,
  PRIMARY KEY (app_id, key),
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS tovra_patches (
  app_id          TEXT NOT NULL,
  schema_revision INTEGER NOT NULL,
  patch_json      TEXT NOT NULL,
  applied_at      INTEGER NOT NULL,
  report_json     TEXT NOT NULL,
  PRIMARY KEY (app_id, schema_revision)
);
CREATE TABLE IF NOT EXISTS vector_indexes (
  app_id      TEXT NOT NULL,
  collection  TEXT NOT NULL,
  dim         INTEGER NOT NULL,
  fields      TEXT NOT NULL,
  PRIMARY KEY (app_id, collection),
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS scheduler_jobs (
  app_id            TEXT NOT NULL,
  job_id            TEXT NOT NULL,
  trigger_kind      TEXT NOT NULL,
  trigger_spec_json TEXT NOT NULL,
  handler           TEXT NOT NULL,
  while_cond        TEXT NOT NULL,
  next_fire_at_ms   INTEGER NOT NULL,
  last_fire_at_ms   INTEGER NOT NULL,
  last_status       TEXT NOT NULL,
  paused            INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (app_id, job_id),
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_scheduler_due ON scheduler_jobs(next_fire_at_ms) WHERE trigger_kind IN ('interval','cron','once');
CREATE TABLE IF NOT EXISTS scheduler_runs (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  app_id          TEXT NOT NULL,
  job_id          TEXT NOT NULL,
  started_at_ms   INTEGER NOT NULL,
  finished_at_ms  INTEGER NOT NULL,
  status          TEXT NOT NULL,
  reason          TEXT NOT NULL,
  output          TEXT NOT NULL,
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_scheduler_runs_job ON scheduler_runs(app_id, job_id, id DESC);
CREATE TABLE IF NOT EXISTS app_background (
  app_id      TEXT PRIMARY KEY,
  active      INTEGER NOT NULL DEFAULT 1,
  updated_at  INTEGER NOT NULL,
  FOREIGN KEY (app_id) REFERENCES tovras(id) ON DELETE CASCADE
);
)sql";

constexpr const char *kMemSchema = "CREATE TABLE IF NOT EXISTS mem.records (\n"
                                   "  id          TEXT PRIMARY KEY,\n"
                                   "  app_id      TEXT NOT NULL,\n"
                                   "  collection  TEXT NOT NULL,\n"
                                   "  data_json   TEXT NOT NULL,\n"
                                   "  created_at  INTEGER NOT NULL,\n"
                                   "  updated_at  INTEGER NOT NULL\n"
                                   ");\n"
                                   "CREATE INDEX IF NOT EXISTS mem.idx_records_app_coll ON records(app_id, collection);\n"
                                   "CREATE INDEX IF NOT EXISTS mem.idx_records_updated  ON records(updated_at);\n"
                                   "CREATE INDEX IF NOT EXISTS mem.idx_records_app_coll_created ON records(app_id, "
                                   "collection, created_at, id);\n"
                                   "CREATE INDEX IF NOT EXISTS mem.idx_records_app_coll_updated ON records(app_id, "
                                   "collection, updated_at, id);";

struct Rename {
    const char *from;
    const char *to;
};
constexpr Rename kLegacyNames[] = {
    {"miniapps", "tovras"},
    {"miniapp_settings", "tovra_settings"},
    {"miniapp_patches", "tovra_patches"},
};

Result<bool> hasRow(sqlite3 *db, const char *sql, const char *bound) {
    auto stmt = TRY(Stmt::prepare(db, sql));
    if (bound != nullptr)
        TRY_STATUS(stmt.bindText(1, bound));
    return stmt.step();
}

} // namespace

Result<bool> tableExists(sqlite3 *db, std::string_view name) {
    auto stmt = TRY(Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    TRY_STATUS(stmt.bindText(1, name));
    return stmt.step();
}

Status bootstrapSchema(sqlite3 *db) {
    // The names are constants of this file, so building the statement from them is safe.
    for (const Rename &r : kLegacyNames) {
        if (!TRY(tableExists(db, r.from)))
            continue;
        std::string sql = std::string("ALTER TABLE ") + r.from + " RENAME TO " + r.to;
        TRY_STATUS(exec(db, sql.c_str()));
    }
    TRY_STATUS(exec(db, kSchema));
    if (TRY(tableExists(db, "scheduler_jobs")) &&
        !TRY(hasRow(db, "SELECT 1 FROM pragma_table_info('scheduler_jobs') WHERE name = 'paused'", nullptr)))
        TRY_STATUS(exec(db, "ALTER TABLE scheduler_jobs ADD COLUMN paused INTEGER NOT NULL DEFAULT 0"));
    if (!TRY(hasRow(db, "SELECT 1 FROM pragma_database_list WHERE name = ?", "mem")))
        TRY_STATUS(exec(db, "ATTACH DATABASE ':memory:' AS mem"));
    TRY_STATUS(exec(db, kMemSchema));
    return {};
}

} // namespace tovra::storage
