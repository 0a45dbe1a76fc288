// Package rows (the `tovras` table), what a put derives from the package (vector indexes
// and job rows), and the listing of every job row.
#include "core/base/json.h"
#include "core/base/every_ms.h"
#include "core/storage/provider.h"
#include "core/storage/query_sql.h"
#include "core/storage/vector_index.h"

#include <algorithm>
#include <unordered_set>

namespace tovra::storage {

namespace {

struct JobRow {
    std::string_view jobId;
    const char *kind;
    std::string spec;
    std::string_view handler;
    std::string_view whileCond;
    int64_t nextFireAtMs;
};

// The first of every, cron, on and once that the job has decides its trigger; a deciding
// member of the wrong kind gives no row.
bool triggerOf(const json::Value &job, JobRow &row) {
    if (const json::Value *every = job.find("every")) {
        auto ms = spec::everyMs(*every);
        if (!ms)
            return false;
        row.kind = "interval";
        row.spec = "{\"ms\":" + std::to_string(*ms) + "}";
        row.nextFireAtMs = *ms;
        return true;
    }
    auto textTrigger = [&](const json::Value &v, const char *kind, const char *member) {
        if (!v.isString())
            return false;
        row.kind = kind;
        row.spec = std::string("{\"") + member + "\":";
        json::appendQuoted(row.spec, v.asString());
        row.spec.push_back('}');
        row.nextFireAtMs = 0;
        return true;
    };
    if (const json::Value *cron = job.find("cron"))
        return textTrigger(*cron, "cron", "expr");
    if (const json::Value *on = job.find("on"))
        return textTrigger(*on, "event", "event");
    if (const json::Value *once = job.find("once")) {
        if (!once->isTrue())
            return false;
        row.kind = "once";
        row.spec = "{}";
        row.nextFireAtMs = 0;
        return true;
    }
    return false;
}

// An interval row starts at its own interval, a time long past that makes it due at the first
// tick; until that tick arms it there is no next run to tell anyone, so it lists as 0.
int64_t listedNextFire(std::string_view kind, std::string_view spec, int64_t stored) {
    if (kind != "interval" || stored <= 0)
        return stored;
    Arena arena;
    auto v = json::parse(arena, spec, {.maxDepth = 4, .maxBytes = 4096});
    const json::Value *ms = v && v->isObject() ? v->find("ms") : nullptr;
    return ms != nullptr && ms->isInt() && ms->asInt() == stored ? 0 : stored;
}

const json::Value *manifestOf(const json::Value &root) { return root.isObject() ? root.findObject("manifest") : nullptr; }

} // namespace

// On a reading connection of the pool where there is one: a listing never waits behind the
// writing connection, whose commits (a flood of job runs among them) each wait for the disk.
Result<std::vector<PackageRow>> Provider::listTovras() {
    if (ReaderLease reader = leaseReader())
        return listTovrasVia(reader->cache);
    std::lock_guard g(mu_);
    return listTovrasVia(cache_);
}

Result<std::vector<PackageRow>> Provider::listTovrasVia(StatementCache &cache) {
    auto stmt = TRY(cache.get("SELECT id, package_json, schema_revision, installed_at, updated_at\n"
                           "FROM tovras ORDER BY installed_at"));
    std::vector<PackageRow> rows;
    while (TRY(stmt.step())) {
        PackageRow r;
        r.id = stmt.text(0);
        r.packageJson = stmt.text(1);
        r.schemaRevision = stmt.integer(2);
        r.installedAt = stmt.integer(3);
        r.updatedAt = stmt.integer(4);
        rows.push_back(std::move(r));
    }
    return rows;
}

Result<std::optional<std::string>> Provider::getTovraPackage(std::string_view id) {
    std::lock_guard g(mu_);
    auto stmt = TRY(cached("SELECT package_json FROM tovras WHERE id = ?"));
    TRY_STATUS(stmt.bindText(1, id));
    if (!TRY(stmt.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(stmt.text(0)));
}

Status Provider::putTovraRows(std::string_view id, std::string_view packageJson, const json::Value *parsed,
                              uint32_t schemaRevision, int64_t nowMs) {
    {
        // installed_at is kept on a reinstall; both times are the clock's.
        auto stmt = TRY(cached("INSERT INTO tovras(id, package_json, schema_revision, installed_at, updated_at)\n"
                               "VALUES(?,?,?,?,?)\n"
                               "ON CONFLICT(id) DO UPDATE SET\n"
                               "  package_json = excluded.package_json,\n"
                               "  schema_revision = excluded.schema_revision,\n"
                               "  updated_at = excluded.updated_at"));
        TRY_STATUS(stmt.bindText(1, id));
        TRY_STATUS(stmt.bindText(2, packageJson));
        TRY_STATUS(stmt.bindInt(3, schemaRevision));
        TRY_STATUS(stmt.bindInt(4, nowMs));
        TRY_STATUS(stmt.bindInt(5, nowMs));
        TRY_STATUS(stmt.run());
    }
    Arena arena;
    std::optional<json::Value> root;
    if (parsed == nullptr)
        if (auto r = json::parse(arena, packageJson))
            root = *r;
    const json::Value *tree = parsed != nullptr ? parsed : root ? &*root : nullptr;
    const json::Value *manifest = tree != nullptr ? manifestOf(*tree) : nullptr;

    if (const json::Value *collections = manifest != nullptr ? manifest->findObject("collections") : nullptr) {
        for (const json::Member *m = collections->memberBegin(); m != collections->memberEnd(); ++m) {
            const json::Value *vector = m->value.isObject() ? m->value.findObject("vector") : nullptr;
            if (vector == nullptr || !vector->trueAt("enabled"))
                continue;
            const json::Value *dim = vector->find("dim");
            uint32_t d = dim != nullptr && dim->isInt() ? uint32_t(uint64_t(dim->asInt())) : 768;
            std::string fields = "[]";
            if (const json::Value *f = vector->find("fields"))
                fields = json::toString(*f);
            TRY_STATUS(vec::ensureIndex(db_, id, m->name, d, fields));
        }
    }

    TRY_STATUS(syncFieldIndexes());

    {
        auto stmt = TRY(cached("DELETE FROM scheduler_jobs WHERE app_id = ?"));
        TRY_STATUS(stmt.bindText(1, id));
        TRY_STATUS(stmt.run());
    }
    const json::Value *jobs = manifest != nullptr ? manifest->find("jobs") : nullptr;
    if (jobs == nullptr || !jobs->isArray())
        return {};
    for (const json::Value &job : *jobs) {
        if (!job.isObject())
            continue;
        const json::Value *jobId = job.findString("id");
        const json::Value *run = job.findString("run");
        if (jobId == nullptr || run == nullptr)
            continue;
        JobRow row;
        row.jobId = jobId->asString();
        row.handler = run->asString();
        const json::Value *w = job.findString("while");
        row.whileCond = w != nullptr ? w->asString() : std::string_view("always");
        if (!triggerOf(job, row))
            continue;
        // A cron row is armed as it is stored, so the next fire time already counts it.
        if (std::string_view(row.kind) == "cron")
            row.nextFireAtMs = nextFireOf(row.kind, row.spec, nowMs);
        auto stmt = TRY(cached("INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, "
                               "while_cond, next_fire_at_ms, last_fire_at_ms, last_status) "
                               "VALUES(?,?,?,?,?,?,?,?,?)"));
        TRY_STATUS(stmt.bindText(1, id));
        TRY_STATUS(stmt.bindText(2, row.jobId));
        TRY_STATUS(stmt.bindText(3, row.kind));
        TRY_STATUS(stmt.bindText(4, row.spec));
        TRY_STATUS(stmt.bindText(5, row.handler));
        TRY_STATUS(stmt.bindText(6, row.whileCond));
        TRY_STATUS(stmt.bindInt(7, row.nextFireAtMs));
        TRY_STATUS(stmt.bindInt(8, 0));
        TRY_STATUS(stmt.bindText(9, "never"));
        TRY_STATUS(stmt.run());
    }
    return {};
}

Status Provider::putTovra(std::string_view id, std::string_view packageJson, uint32_t schemaRevision) {
    return putTovraWith(id, packageJson, nullptr, schemaRevision);
}

Status Provider::putTovra(std::string_view id, std::string_view packageJson, const json::Value &parsed,
                          uint32_t schemaRevision) {
    return putTovraWith(id, packageJson, &parsed, schemaRevision);
}

Status Provider::putTovraWith(std::string_view id, std::string_view packageJson, const json::Value *parsed,
                              uint32_t schemaRevision) {
    {
        std::lock_guard g(mu_);
        // A savepoint, so a put also nests inside a caller's transaction; the row, its
        // indexes and its job rows are stored together or not at all.
        TRY_STATUS(exec(db_, "SAVEPOINT put_tovra"));
        if (auto st = putTovraRows(id, packageJson, parsed, schemaRevision, now()); !st) {
            (void)exec(db_, "ROLLBACK TO put_tovra");
            (void)exec(db_, "RELEASE put_tovra");
            return st;
        }
        if (auto st = exec(db_, "RELEASE put_tovra"); !st) {
            (void)exec(db_, "ROLLBACK TO put_tovra");
            (void)exec(db_, "RELEASE put_tovra");
            return st;
        }
    }
    broadcastPackagesChanged();
    return {};
}

Result<bool> Provider::deleteTovra(std::string_view id) {
    bool removed;
    {
        std::lock_guard g(mu_);
        auto stmt = TRY(cached("DELETE FROM tovras WHERE id = ?"));
        TRY_STATUS(stmt.bindText(1, id));
        TRY_STATUS(stmt.run());
        removed = sqlite3_changes(db_) > 0;
        // The package is gone whatever follows; an index left behind costs only its upkeep.
        if (removed)
            (void)syncFieldIndexes();
    }
    if (removed)
        broadcastPackagesChanged();
    return removed;
}

namespace {

// Indexes of older versions, each over one field of every tovra's records.
constexpr std::string_view kSharedFieldIndexPrefix = "idx_records_field_";
// One index per (tovra, collection, field), over that collection's records only.
constexpr std::string_view kFieldIndexPrefix = "idx_records_pfield_";

void appendHex(std::string &out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : s) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
}

std::string sqlLiteral(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

} // namespace

std::string Provider::FieldIndex::name() const {
    // The name holds its parts in hexadecimal, so any texts make a valid, distinct name.
    std::string out(kFieldIndexPrefix);
    appendHex(out, app);
    out.push_back('_');
    appendHex(out, collection);
    out.push_back('_');
    appendHex(out, field);
    return out;
}

Result<std::vector<Provider::FieldIndex>> Provider::wantedFieldIndexes() {
    std::lock_guard g(mu_);
    std::vector<FieldIndex> wanted;
    // The declared fields of each persistent collection of each stored package, in the order
    // the package lists them; a package stored before the bound keeps only its first fields.
    auto stmt = TRY(cached("SELECT t.id, c.key, f.value FROM tovras t, json_each(t.package_json, '$.manifest.collections') c, "
                           "json_each(c.value, '$.indexes') f WHERE json_valid(t.package_json) "
                           "AND json_type(t.package_json, '$.manifest.collections') = 'object' AND c.type = 'object' "
                           "AND json_type(c.value, '$.indexes') = 'array' AND f.type = 'text' "
                           "AND coalesce(json_extract(c.value, '$.storage'), '') != 'memory' "
                           "ORDER BY t.id, c.id, f.id"));
    std::unordered_set<std::string> seen;
    size_t ofApp = 0;
    while (TRY(stmt.step())) {
        FieldIndex idx{std::string(stmt.text(0)), std::string(stmt.text(1)), std::string(stmt.text(2))};
        // A NUL would end the statement's text early; such names stay unindexed.
        if (!query_sql::isPlainFieldPath(idx.field) || idx.app.find('\0') != std::string::npos ||
            idx.collection.find('\0') != std::string::npos)
            continue;
        if (!seen.insert(idx.name()).second)
            continue;
        if (wanted.empty() || wanted.back().app != idx.app)
            ofApp = 0;
        if (++ofApp > query_sql::kMaxIndexedFieldsPerTovra)
            continue;
        wanted.push_back(std::move(idx));
    }
    return wanted;
}

Status Provider::syncFieldIndexes() {
    std::lock_guard g(mu_);
    auto wanted = TRY(wantedFieldIndexes());
    std::vector<std::string> names;
    for (const FieldIndex &idx : wanted)
        names.push_back(idx.name());
    std::vector<std::string> stale;
    {
        auto stmt = TRY(cached("SELECT name FROM main.sqlite_master WHERE type = 'index' AND tbl_name = 'records' "
                               "AND (substr(name, 1, 18) = 'idx_records_field_' "
                               "OR substr(name, 1, 19) = 'idx_records_pfield_')"));
        while (TRY(stmt.step()))
            if (std::find(names.begin(), names.end(), stmt.text(0)) == names.end())
                stale.emplace_back(stmt.text(0));
    }
    static_assert(kSharedFieldIndexPrefix.size() == 18 && kFieldIndexPrefix.size() == 19);
    for (const std::string &name : stale) {
        std::string sql = "DROP INDEX IF EXISTS main.\"" + name + "\"";
        TRY_STATUS(exec(db_, sql.c_str()));
    }
    return {};
}

Status Provider::buildFieldIndexes() {
    auto wanted = TRY(wantedFieldIndexes());
    for (const FieldIndex &idx : wanted) {
        auto expr = query_sql::fieldExpression(idx.field);
        if (!expr)
            continue;
        // One index per hold of the lock: another tovra's write waits for one scan of the
        // records at most, not for all of a package's indexes.
        std::lock_guard g(mu_);
        std::string sql = "CREATE INDEX IF NOT EXISTS main.\"" + idx.name() + "\" ON records(app_id, collection, " +
                          *expr + ") WHERE app_id = " + sqlLiteral(idx.app) +
                          " AND collection = " + sqlLiteral(idx.collection);
        TRY_STATUS(exec(db_, sql.c_str()));
    }
    // A package put or removed while the indexes were built may have left one unwanted.
    return syncFieldIndexes();
}

void Provider::broadcastPackagesChanged() {
    BroadcastHook hook;
    {
        std::lock_guard g(mu_);
        hook = broadcast_;
    }
    if (hook.fn != nullptr)
        hook.fn(hook.ctx, kPackagesChanged);
}

Result<std::string> Provider::schedulerList() {
    std::lock_guard g(mu_);
    // json_type tells a localised name (object or array) from a text that merely looks
    // like one.
    auto stmt = TRY(cached("SELECT s.app_id, s.job_id, s.trigger_kind, s.trigger_spec_json, s.handler, s.while_cond,\n"
                           "       s.next_fire_at_ms, s.last_fire_at_ms, s.last_status,\n"
                           "       json_extract(a.package_json, '$.manifest.name'), s.paused,\n"
                           "       COALESCE(b.active, 0), json_type(a.package_json, '$.manifest.name')\n"
                           "  FROM scheduler_jobs s\n"
                           "  LEFT JOIN tovras a ON a.id = s.app_id\n"
                           "  LEFT JOIN app_background b ON b.app_id = s.app_id\n"
                           "  ORDER BY s.next_fire_at_ms ASC"));
    std::string out = R"({"jobs":[)";
    bool first = true;
    while (TRY(stmt.step())) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append(R"({"app_id":)");
        json::appendQuoted(out, stmt.text(0));
        out.append(R"(,"job_id":)");
        json::appendQuoted(out, stmt.text(1));
        out.append(R"(,"trigger_kind":)");
        json::appendQuoted(out, stmt.text(2));
        out.append(R"(,"trigger_spec":)");
        std::string_view spec = stmt.text(3);
        out.append(spec.empty() ? std::string_view("{}") : spec);
        out.append(R"(,"handler":)");
        json::appendQuoted(out, stmt.text(4));
        out.append(R"(,"while_cond":)");
        json::appendQuoted(out, stmt.text(5));
        out.append(R"(,"next_fire_at_ms":)");
        out.append(std::to_string(listedNextFire(stmt.text(2), spec, stmt.integer(6))));
        out.append(R"(,"last_fire_at_ms":)");
        out.append(std::to_string(stmt.integer(7)));
        out.append(R"(,"last_status":)");
        json::appendQuoted(out, stmt.text(8));
        out.append(R"(,"app_name":)");
        std::string_view name = stmt.text(9);
        std::string_view type = stmt.text(12);
        if (stmt.isNull(9) || name.empty())
            out.append("null");
        else if (type == "object" || type == "array")
            out.append(name);
        else
            json::appendQuoted(out, name);
        out.append(stmt.integer(10) != 0 ? R"(,"paused":true)" : R"(,"paused":false)");
        out.append(stmt.integer(11) != 0 ? R"(,"bg_active":true})" : R"(,"bg_active":false})");
    }
    out.append("]}");
    return out;
}

Result<std::optional<TovraSnapshot>> Provider::snapshotTovra(std::string_view id) {
    auto guard = lock();
    auto row = TRY(cached("SELECT package_json, schema_revision FROM tovras WHERE id = ?"));
    TRY_STATUS(row.bindText(1, id));
    if (!TRY(row.step()))
        return std::optional<TovraSnapshot>();
    TovraSnapshot snap;
    snap.packageJson = row.text(0);
    snap.revision = uint32_t(row.integer(1));
    auto jobs = TRY(cached("SELECT job_id, trigger_kind, trigger_spec_json, handler, while_cond, next_fire_at_ms,\n"
                           "       last_fire_at_ms, last_status, paused FROM scheduler_jobs WHERE app_id = ?"));
    TRY_STATUS(jobs.bindText(1, id));
    while (TRY(jobs.step()))
        snap.jobs.push_back({std::string(jobs.text(0)), std::string(jobs.text(1)), std::string(jobs.text(2)),
                             std::string(jobs.text(3)), std::string(jobs.text(4)), std::string(jobs.text(7)),
                             jobs.integer(5), jobs.integer(6), jobs.integer(8)});
    return std::optional<TovraSnapshot>(std::move(snap));
}

Status Provider::restoreTovra(std::string_view id, const TovraSnapshot &snap) {
    auto guard = lock();
    TRY_STATUS(exec(db(), "BEGIN IMMEDIATE"));
    auto rows = [&]() -> Status {
        TRY_STATUS(putTovra(id, snap.packageJson, snap.revision));
        auto del = TRY(cached("DELETE FROM scheduler_jobs WHERE app_id = ?"));
        TRY_STATUS(del.bindText(1, id));
        TRY_STATUS(del.run());
        for (const TovraSnapshot::Job &j : snap.jobs) {
            auto ins = TRY(cached("INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler,\n"
                                  "  while_cond, next_fire_at_ms, last_fire_at_ms, last_status, paused)\n"
                                  "VALUES(?,?,?,?,?,?,?,?,?,?)"));
            TRY_STATUS(ins.bindText(1, id));
            TRY_STATUS(ins.bindText(2, j.jobId));
            TRY_STATUS(ins.bindText(3, j.kind));
            TRY_STATUS(ins.bindText(4, j.spec));
            TRY_STATUS(ins.bindText(5, j.handler));
            TRY_STATUS(ins.bindText(6, j.whileCond));
            TRY_STATUS(ins.bindInt(7, j.nextFireAtMs));
            TRY_STATUS(ins.bindInt(8, j.lastFireAtMs));
            TRY_STATUS(ins.bindText(9, j.lastStatus));
            TRY_STATUS(ins.bindInt(10, j.paused));
            TRY_STATUS(ins.run());
        }
        return {};
    };
    if (auto st = rows(); !st) {
        (void)exec(db(), "ROLLBACK");
        return st;
    }
    if (auto st = exec(db(), "COMMIT"); !st) {
        (void)exec(db(), "ROLLBACK");
        return st;
    }
    return {};
}

} // namespace tovra::storage
