// Record operations: get, create, update, delete and upsert, on `records` or, for
// collections whose storage is "memory", on `mem.records`.
#include "core/base/json.h"
#include "core/storage/provider.h"
#include "core/base/log.h"

#include <charconv>
#include <cstring>

namespace tovra::storage {

namespace {

struct RecordSql {
    const char *table;
    const char *select;
    const char *insert;
    const char *update;
    const char *remove;
};

constexpr RecordSql kMain = {
    "records",
    "SELECT data_json, created_at, updated_at FROM records WHERE id = ? AND app_id = ? AND collection = ?",
    "INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) VALUES(?,?,?,?,?,?)",
    "UPDATE records SET data_json = json_patch(data_json, json(?)), updated_at = ? WHERE id = ? AND app_id = ? AND "
    "collection = ?",
    "DELETE FROM records WHERE id = ? AND app_id = ? AND collection = ?",
};

constexpr RecordSql kMem = {
    "mem.records",
    "SELECT data_json, created_at, updated_at FROM mem.records WHERE id = ? AND app_id = ? AND collection = ?",
    "INSERT INTO mem.records(id, app_id, collection, data_json, created_at, updated_at) VALUES(?,?,?,?,?,?)",
    "UPDATE mem.records SET data_json = json_patch(data_json, json(?)), updated_at = ? WHERE id = ? AND app_id = ? AND "
    "collection = ?",
    "DELETE FROM mem.records WHERE id = ? AND app_id = ? AND collection = ?",
};

const RecordSql &sqlFor(const char *table) { return std::strcmp(table, kMem.table) == 0 ? kMem : kMain; }

bool validMatchField(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

char *putText(char *p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// The collections whose "storage" is "memory" in a stored package; none when it does not
// parse or lacks the members.
std::vector<std::string> memoryCollectionsOf(std::string_view package) {
    std::vector<std::string> names;
    Arena arena;
    auto root = json::parse(arena, package);
    if (!root || !root->isObject())
        return names;
    const json::Value *m = root->findObject("manifest");
    const json::Value *cs = m != nullptr ? m->findObject("collections") : nullptr;
    if (cs == nullptr)
        return names;
    for (const json::Member *c = cs->memberBegin(); c != cs->memberEnd(); ++c) {
        const json::Value *storage = c->value.isObject() ? c->value.findString("storage") : nullptr;
        if (storage != nullptr && storage->asString() == "memory")
            names.emplace_back(c->name);
    }
    return names;
}

} // namespace

std::string recordOwner(std::string_view appId, std::string_view collection) {
    std::string owner = R"(,"app_id":)";
    json::appendQuoted(owner, appId);
    owner.append(R"(,"collection":)");
    json::appendQuoted(owner, collection);
    owner.append(R"(,"data":)");
    return owner;
}

void writeRecord(std::string &out, std::string_view id, std::string_view appId, std::string_view collection,
                 std::string_view data, int64_t createdAt, int64_t updatedAt) {
    writeRecord(out, id, recordOwner(appId, collection), data, createdAt, updatedAt);
}

void writeRecord(std::string &out, std::string_view id, std::string_view owner, std::string_view data,
                 int64_t createdAt, int64_t updatedAt) {
    out.append(R"({"id":)");
    json::appendQuoted(out, id);
    out.append(owner);
    out.append(data);
    // The times and the closing brace in one append: a listing writes this for every row.
    constexpr std::string_view kCreated = R"(,"created_at":)", kUpdated = R"(,"updated_at":)";
    char tail[kCreated.size() + kUpdated.size() + 2 * 20 + 1];
    char *end = tail + sizeof tail;
    char *p = std::to_chars(putText(tail, kCreated), end, createdAt).ptr;
    p = std::to_chars(putText(p, kUpdated), end, updatedAt).ptr;
    *p++ = '}';
    out.append(tail, size_t(p - tail));
}

Result<const char *> Provider::recordsTableFor(std::string_view appId, std::string_view collection) {
    std::optional<Stmt> snapshot;
    return recordsTableFor(appId, collection, snapshot);
}

Result<const char *> Provider::recordsTableFor(std::string_view appId, std::string_view collection,
                                               std::optional<Stmt> &snapshot) {
    std::lock_guard g(mu_);
    return tableVia(cache_, appId, collection, snapshot);
}

Result<const char *> Provider::tableVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                                        std::optional<Stmt> &snapshot) {
    auto stmt = cache.get("SELECT package_json FROM tovras WHERE id = ?");
    if (!stmt || !stmt->bindText(1, appId))
        return kMain.table;
    auto row = stmt->step();
    if (!row || !*row)
        return kMain.table;
    // The package is read every time; only its parse is reused while the text is unchanged.
    std::string_view package = stmt->text(0);
    bool memory = false;
    {
        std::lock_guard choices(choicesMu_);
        auto it = storageChoices_.find(appId);
        if (it == storageChoices_.end() || it->second.packageJson != package) {
            if (storageChoices_.size() >= kMaxStorageChoices)
                storageChoices_.clear();
            StorageChoice choice{std::string(package), memoryCollectionsOf(package)};
            it = storageChoices_.insert_or_assign(std::string(appId), std::move(choice)).first;
        }
        for (const std::string &name : it->second.memoryCollections)
            if (name == collection)
                memory = true;
    }
    snapshot.emplace(std::move(*stmt));
    return memory ? kMem.table : kMain.table;
}

Result<std::string> Provider::get(std::string_view appId, std::string_view collection, std::string_view id) {
    bool memory = false;
    if (ReaderLease reader = leaseReader()) {
        auto out = getVia(reader->cache, appId, collection, id, memory);
        if (!memory)
            return out;
    }
    std::lock_guard g(mu_);
    return getVia(cache_, appId, collection, id, memory);
}

Result<std::string> Provider::getVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                                     std::string_view id, bool &memory) {
    std::optional<Stmt> snapshot;
    const RecordSql &sql = sqlFor(TRY(tableVia(cache, appId, collection, snapshot)));
    memory = &sql == &kMem;
    if (memory && &cache != &cache_)
        return fail(Error::NotFoundRecord); // not read here: the caller reads it on the writing connection
    auto stmt = TRY(cache.get(sql.select));
    TRY_STATUS(stmt.bindText(1, id));
    TRY_STATUS(stmt.bindText(2, appId));
    TRY_STATUS(stmt.bindText(3, collection));
    if (!TRY(stmt.step()))
        return fail(Error::NotFoundRecord);
    std::string out;
    writeRecord(out, id, appId, collection, stmt.text(0), stmt.integer(1), stmt.integer(2));
    return out;
}

Result<std::string> Provider::insertRecord(const char *table, std::string_view appId, std::string_view collection,
                                           std::string_view dataJson, int64_t nowMs) {
    std::string id = nextId(nowMs);
    auto stmt = TRY(cached(sqlFor(table).insert));
    TRY_STATUS(stmt.bindText(1, id));
    TRY_STATUS(stmt.bindText(2, appId));
    TRY_STATUS(stmt.bindText(3, collection));
    TRY_STATUS(stmt.bindText(4, dataJson));
    TRY_STATUS(stmt.bindInt(5, nowMs));
    TRY_STATUS(stmt.bindInt(6, nowMs));
    TRY_STATUS(stmt.run());
    return id;
}

void Provider::indexAfterCreate(std::string_view appId, std::string_view collection, std::string_view id,
                                std::string_view data) {
    if (!embedder_.present)
        return;
    if (auto st = indexImpl(appId, collection, id, data); !st) {
        std::string msg = "indexImpl failed for ";
        msg.append(appId).append(".").append(collection).append("/").append(id).append(": ");
        msg.append(errorName(st.error()));
        log::warning("vec", msg);
    }
}

Result<std::string> Provider::create(std::string_view appId, std::string_view collection, std::string_view dataJson) {
    std::lock_guard g(mu_);
    OwnWrite frame(*this);
    int64_t nowMs = now();
    const char *table = TRY(recordsTableFor(appId, collection));
    std::string id = TRY(insertRecord(table, appId, collection, dataJson, nowMs));
    indexAfterCreate(appId, collection, id, dataJson);
    std::string out;
    writeRecord(out, id, appId, collection, dataJson, nowMs, nowMs);
    return out;
}

Result<std::string> Provider::update(std::string_view appId, std::string_view collection, std::string_view id,
                                     std::string_view patchJson) {
    std::lock_guard g(mu_);
    OwnWrite frame(*this);
    int64_t nowMs = now();
    const RecordSql &sql = sqlFor(TRY(recordsTableFor(appId, collection)));
    {
        auto stmt = TRY(cached(sql.update));
        TRY_STATUS(stmt.bindText(1, patchJson));
        TRY_STATUS(stmt.bindInt(2, nowMs));
        TRY_STATUS(stmt.bindText(3, id));
        TRY_STATUS(stmt.bindText(4, appId));
        TRY_STATUS(stmt.bindText(5, collection));
        TRY_STATUS(stmt.run());
    }
    if (sqlite3_changes(db_) == 0)
        return fail(Error::NotFoundRecord);
    bool memory = false;
    return getVia(cache_, appId, collection, id, memory);
}

Result<std::string> Provider::remove(std::string_view appId, std::string_view collection, std::string_view id) {
    std::lock_guard g(mu_);
    OwnWrite frame(*this);
    const RecordSql &sql = sqlFor(TRY(recordsTableFor(appId, collection)));
    {
        auto stmt = TRY(cached(sql.remove));
        TRY_STATUS(stmt.bindText(1, id));
        TRY_STATUS(stmt.bindText(2, appId));
        TRY_STATUS(stmt.bindText(3, collection));
        TRY_STATUS(stmt.run());
    }
    if (sqlite3_changes(db_) == 0)
        return fail(Error::NotFoundRecord);
    std::string out = R"({"ok":true,"id":)";
    json::appendQuoted(out, id);
    out.push_back('}');
    return out;
}

Result<std::string> Provider::upsert(std::string_view appId, std::string_view collection, std::string_view matchField,
                                     std::string_view dataJson) {
    std::lock_guard g(mu_);
    OwnWrite frame(*this);
    int64_t nowMs = now();
    if (!validMatchField(matchField))
        return fail(Error::ValidationRecord);
    const char *table = TRY(recordsTableFor(appId, collection));
    const RecordSql &sql = sqlFor(table);
    std::string path = "$.";
    path.append(matchField);
    TRY_STATUS(exec(db_, "BEGIN IMMEDIATE"));

    // Runs the body of the transaction; any error rolls it back.
    auto body = [&]() -> Result<std::string> {
        std::string found;
        {
            std::string select = "SELECT id, data_json FROM ";
            // The match field (letters, digits and "_" only) is written as an index over it
            // reads it, so an indexed field finds its record without a scan.
            select.append(table).append(" WHERE app_id = ? AND collection = ? AND json_extract(data_json, '");
            select.append(path).append("') IS json_extract(?, ?) LIMIT 1");
            auto stmt = TRY(cached(select));
            TRY_STATUS(stmt.bindText(1, appId));
            TRY_STATUS(stmt.bindText(2, collection));
            TRY_STATUS(stmt.bindText(3, dataJson));
            TRY_STATUS(stmt.bindText(4, path));
            if (TRY(stmt.step()))
                found = stmt.text(0);
        }
        std::string out;
        if (found.empty()) {
            std::string id = TRY(insertRecord(table, appId, collection, dataJson, nowMs));
            TRY_STATUS(exec(db_, "COMMIT"));
            indexAfterCreate(appId, collection, id, dataJson);
            writeRecord(out, id, appId, collection, dataJson, nowMs, nowMs);
            out.pop_back();
            out.append(R"(,"upserted":"created"})");
            return out;
        }
        {
            auto stmt = TRY(cached(sql.update));
            TRY_STATUS(stmt.bindText(1, dataJson));
            TRY_STATUS(stmt.bindInt(2, nowMs));
            TRY_STATUS(stmt.bindText(3, found));
            TRY_STATUS(stmt.bindText(4, appId));
            TRY_STATUS(stmt.bindText(5, collection));
            TRY_STATUS(stmt.run());
        }
        {
            auto stmt = TRY(cached(sql.select));
            TRY_STATUS(stmt.bindText(1, found));
            TRY_STATUS(stmt.bindText(2, appId));
            TRY_STATUS(stmt.bindText(3, collection));
            if (!TRY(stmt.step()))
                return fail(Error::NotFoundRecord);
            writeRecord(out, found, appId, collection, stmt.text(0), stmt.integer(1), stmt.integer(2));
        }
        TRY_STATUS(exec(db_, "COMMIT"));
        out.pop_back();
        out.append(R"(,"upserted":"updated"})");
        return out;
    };
    auto result = body();
    if (!result && sqlite3_get_autocommit(db_) == 0)
        (void)exec(db_, "ROLLBACK");
    return result;
}

} // namespace tovra::storage
