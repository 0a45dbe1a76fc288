#include "core/packages/patch.h"

#include "core/packages/digest.h"
#include "core/packages/validator.h"
#include "core/storage/sqlite_stmt.h"

#include <algorithm>

namespace tovra::packages::patch {

namespace {

using storage::Stmt;

struct StoredRow {
    std::string packageJson;
    int64_t revision = 0;
};

Result<StoredRow> readRow(sqlite3 *db, std::string_view appId) {
    Stmt stmt = TRY(Stmt::prepare(db, "SELECT package_json, schema_revision FROM tovras WHERE id = ?"));
    TRY_STATUS(stmt.bindText(1, appId));
    if (!TRY(stmt.step()))
        return fail(Error::NotFoundTovra);
    return StoredRow{std::string(stmt.text(0)), stmt.integer(1)};
}

// The stored revision plus one, as a 32-bit number. Audit rows outlive an uninstall and a
// reinstall starts the revision again from the manifest, so a revision that an earlier
// installation already used is passed over instead of colliding with its audit row.
Result<uint32_t> nextRevision(sqlite3 *db, std::string_view appId, int64_t stored) {
    uint32_t next = uint32_t(stored) + 1;
    Stmt used = TRY(Stmt::prepare(db, "SELECT 1 FROM tovra_patches WHERE app_id = ? AND schema_revision = ?"));
    TRY_STATUS(used.bindText(1, appId));
    TRY_STATUS(used.bindInt(2, next));
    if (!TRY(used.step()))
        return next;
    Stmt top = TRY(Stmt::prepare(db, "SELECT MAX(schema_revision) FROM tovra_patches WHERE app_id = ?"));
    TRY_STATUS(top.bindText(1, appId));
    TRY(top.step());
    return uint32_t(top.integer(0)) + 1;
}

Status checkRevisionFrom(const json::Value &patch, int64_t stored) {
    const json::Value *from = patch.find("schema_revision_from");
    if (from == nullptr)
        return {};
    if (from->kind() == json::Kind::NumberText)
        return fail(Error::ConflictSchemaRevision); // beyond 64 bits: never the stored value
    if (!from->isInt())
        return fail(Error::ValidationPatch);
    if (from->asInt() != stored)
        return fail(Error::ConflictSchemaRevision);
    return {};
}

std::string auditReport(uint64_t ops, uint64_t records) {
    return "{\"ops_applied\":" + std::to_string(ops) + ",\"records_touched\":" + std::to_string(records) + "}";
}

// The new package and revision, and the audit row.
Status writeRows(sqlite3 *db, std::string_view appId, std::string_view patchText, const PatchReport &report) {
    Stmt update = TRY(Stmt::prepare(db, "UPDATE tovras SET package_json = ?, schema_revision = ?, updated_at = ?\n"
                                        "WHERE id = ?"));
    TRY_STATUS(update.bindText(1, report.packageJson));
    TRY_STATUS(update.bindInt(2, report.newRevision));
    TRY_STATUS(update.bindInt(3, storage::Provider::defaultClock()));
    TRY_STATUS(update.bindText(4, appId));
    TRY_STATUS(update.run());
    Stmt audit = TRY(Stmt::prepare(db, "INSERT INTO tovra_patches(app_id, schema_revision, patch_json, applied_at, "
                                       "report_json)\nVALUES(?,?,?,?,?)"));
    TRY_STATUS(audit.bindText(1, appId));
    TRY_STATUS(audit.bindInt(2, report.newRevision));
    TRY_STATUS(audit.bindText(3, patchText));
    TRY_STATUS(audit.bindInt(4, 0));
    TRY_STATUS(audit.bindText(5, auditReport(report.opsApplied, report.recordsTouched)));
    return audit.run();
}

using Outcome = std::expected<PatchReport, PatchFailure>;

std::vector<std::string> permissionsOf(const json::Value &manifest) {
    std::vector<std::string> out;
    if (const json::Value *p = manifest.find("permissions"); p && p->isArray())
        for (const json::Value &e : *p)
            if (e.isString())
                out.emplace_back(e.asString());
    return out;
}

bool contains(const std::vector<std::string> &list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Everything between BEGIN and COMMIT; any failure leaves the rollback to the caller.
Outcome applyInTransaction(const PatchContext &ctx, sqlite3 *db, std::string_view appId, const json::Value &patch,
                           std::string_view patchText, bool allowDestructive) {
    auto failWith = [](Error e) { return std::unexpected(PatchFailure{e, false}); };
    auto row = readRow(db, appId);
    if (!row)
        return failWith(row.error());
    if (!patch.isObject())
        return failWith(Error::ValidationPatch);
    if (auto st = checkRevisionFrom(patch, row->revision); !st)
        return failWith(st.error());
    const json::Value *ops = patch.find("ops");
    if (ops == nullptr || !ops->isArray())
        return failWith(Error::ValidationPatch);

    Arena arena;
    auto parsed = json::parse(arena, row->packageJson);
    if (!parsed || !parsed->isObject() || parsed->findObject("manifest") == nullptr)
        return failWith(Error::ValidationPatch);
    json::Value &package = *parsed;
    json::Value &manifest = *package.find("manifest");
    std::vector<std::string> granted = permissionsOf(manifest);

    PatchReport report;
    AffectedSet affected;
    for (const json::Value &op : *ops) {
        const json::Value *name = op.isObject() ? op.findString("op") : nullptr;
        if (name == nullptr)
            return failWith(Error::ValidationPatch);
        auto rows = applyOneOp(arena, db, appId, manifest, package, name->asString(), op, allowDestructive, affected);
        if (!rows)
            return failWith(rows.error());
        report.recordsTouched += *rows;
    }
    report.opsApplied = ops->size();
    auto revision = nextRevision(db, appId, row->revision);
    if (!revision)
        return failWith(revision.error());
    report.newRevision = *revision;
    manifest.set(arena, "schema_revision", json::Value::integer(report.newRevision));
    json::write(package, report.packageJson);

    // The edited package must still be one the system accepts.
    Arena scratch;
    if (auto valid = validator::validatePackageJsonFull(scratch, report.packageJson, ctx.limits); !valid)
        return failWith(valid.error());

    if (auto st = writeRows(db, appId, patchText, report); !st)
        return failWith(st.error());

    for (const std::string &p : permissionsOf(manifest))
        if (!contains(granted, p))
            report.addedPermissions.push_back(p);
    report.affected.assign(affected.begin(), affected.end());
    return report;
}

// Whether the patched package gains a permission beyond those the user approved already.
bool needsConsent(const PatchContext &ctx, const PatchReport &report, const std::vector<std::string> &approved) {
    if (ctx.consent == nullptr)
        return false;
    for (const std::string &p : report.addedPermissions)
        if (!contains(approved, p))
            return true;
    return false;
}

// The install confirmation of the patched package, asked with no lock held: the user may
// take long to answer.
bool approvedByUser(const PatchContext &ctx, std::string_view appId, const PatchReport &report) {
    Arena arena;
    auto package = json::parse(arena, report.packageJson);
    const json::Value *manifest = package ? package->findObject("manifest") : nullptr;
    if (manifest == nullptr)
        return false;
    json::Value summary = confirmationSummary(arena, *ctx.consent, *manifest, appId, manifest->stringOr("version", ""),
                                              sha256Hex(report.packageJson), {});
    return confirmedByHost(*ctx.consent, summary);
}

} // namespace

// A patch that adds permissions is first run to its end and rolled back, so the user is
// asked about the package it would make and no transaction stays open while they decide;
// after an approval it runs again, and commits when it adds nothing beyond what was approved
// (a write in between that changed the outcome asks again).
std::expected<PatchReport, PatchFailure> applyPatch(const PatchContext &ctx, std::string_view appId,
                                                    const json::Value &patch, std::string_view patchText,
                                                    bool allowDestructive) {
    storage::Provider &p = *ctx.provider;
    std::vector<std::string> approved;
    while (true) {
        auto lock = p.lock();
        if (auto st = storage::exec(p.db(), "BEGIN IMMEDIATE"); !st)
            return std::unexpected(PatchFailure{Error::ExecFailed, false});
        auto previous = readRow(p.db(), appId);
        Outcome out = applyInTransaction(ctx, p.db(), appId, patch, patchText, allowDestructive);
        if (out && needsConsent(ctx, *out, approved)) {
            (void)storage::exec(p.db(), "ROLLBACK");
            lock.unlock();
            if (!approvedByUser(ctx, appId, *out))
                return std::unexpected(PatchFailure{Error::AccessDenied, false, true});
            approved = out->addedPermissions;
            continue;
        }
        // Loaded before the commit, so a package the runtime refuses is never left stored.
        if (out && ctx.load)
            if (auto st = ctx.load(out->packageJson); !st)
                out = std::unexpected(PatchFailure{st.error(), true});
        if (!out) {
            (void)storage::exec(p.db(), "ROLLBACK");
            return out;
        }
        // The indexes follow the fields that the patch renamed or removed.
        if (auto st = p.syncFieldIndexes(); !st) {
            (void)storage::exec(p.db(), "ROLLBACK");
            if (ctx.load && previous)
                (void)ctx.load(previous->packageJson);
            return std::unexpected(PatchFailure{st.error(), false});
        }
        if (auto st = storage::exec(p.db(), "COMMIT"); !st) {
            (void)storage::exec(p.db(), "ROLLBACK");
            // The runtime already runs the edited package; give it back what is stored.
            if (ctx.load && previous)
                (void)ctx.load(previous->packageJson);
            return std::unexpected(PatchFailure{Error::ExecFailed, false});
        }
        lock.unlock();
        (void)p.buildFieldIndexes(); // for the fields that the patch renamed
        return out;
    }
}

std::string reportJson(const PatchReport &report) {
    std::string out = "{\"ops_applied\":" + std::to_string(report.opsApplied) +
                      ",\"records_touched\":" + std::to_string(report.recordsTouched) +
                      ",\"new_schema_revision\":" + std::to_string(report.newRevision) + ",\"affected_collections\":[";
    for (size_t i = 0; i < report.affected.size(); ++i) {
        if (i > 0)
            out += ',';
        json::appendQuoted(out, report.affected[i]);
    }
    out += "],\"warnings\":[]}";
    return out;
}

} // namespace tovra::packages::patch
