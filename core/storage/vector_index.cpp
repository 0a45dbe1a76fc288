#include "core/storage/vector_index.h"

#include "core/base/json.h"
#include "core/storage/provider.h"
#include "core/storage/sqlite_stmt.h"
#include "core/storage/vec_extension.h"

#include <charconv>
#include <cmath>

namespace tovra::vec {

using storage::Stmt;

std::string tableName(std::string_view appId, std::string_view collection) {
    std::string name = "vec_";
    name.append(appId).append("_").append(collection);
    return name;
}

std::string quotedTableName(std::string_view appId, std::string_view collection) {
    std::string out = "\"";
    for (char c : tableName(appId, collection)) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

Status ensureIndex(sqlite3 *db, std::string_view appId, std::string_view collection, uint32_t dim,
                   std::string_view fields) {
    if (!storage::vecAvailable())
        return fail(Error::FeatureNotAvailable);
    {
        auto stmt = TRY(Stmt::prepare(db, "INSERT INTO vector_indexes(app_id, collection, dim, fields)\nVALUES(?,?,?,?)\n"
                                          "ON CONFLICT(app_id, collection) DO UPDATE SET\n"
                                          "  dim = excluded.dim, fields = excluded.fields"));
        TRY_STATUS(stmt.bindText(1, appId));
        TRY_STATUS(stmt.bindText(2, collection));
        TRY_STATUS(stmt.bindInt(3, dim));
        TRY_STATUS(stmt.bindText(4, fields));
        TRY_STATUS(stmt.run());
    }
    std::string sql = "CREATE VIRTUAL TABLE IF NOT EXISTS " + quotedTableName(appId, collection) +
                      " USING vec0(\n  record_id TEXT PRIMARY KEY, embedding FLOAT[" + std::to_string(dim) + "]\n)";
    return storage::exec(db, sql.c_str());
}

Result<std::optional<IndexInfo>> getIndexInfo(sqlite3 *db, std::string_view appId, std::string_view collection) {
    auto stmt = TRY(Stmt::prepare(db, "SELECT dim, fields FROM vector_indexes WHERE app_id = ? AND collection = ?"));
    TRY_STATUS(stmt.bindText(1, appId));
    TRY_STATUS(stmt.bindText(2, collection));
    if (!TRY(stmt.step()))
        return std::optional<IndexInfo>();
    return std::optional<IndexInfo>(IndexInfo{uint32_t(stmt.integer(0)), std::string(stmt.text(1))});
}

} // namespace tovra::vec

namespace tovra::storage {

namespace {

Result<std::vector<float>> embed(const Embedder &e, std::string_view text, uint32_t dim) {
    auto v = TRY(e.fn(e.ctx, text));
    if (v.size() != dim)
        return fail(Error::ValidationRecord);
    return v;
}

// Shortest digits that read back to the same double, never in exponent form.
void appendDistance(std::string &out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

} // namespace

Result<std::optional<VectorIndexInfo>> Provider::vectorIndexInfo(std::string_view appId, std::string_view collection) {
    std::lock_guard g(mu_);
    auto info = TRY(vec::getIndexInfo(db_, appId, collection));
    if (!info)
        return std::optional<VectorIndexInfo>();
    return std::optional<VectorIndexInfo>(VectorIndexInfo{info->dim, std::move(info->fields)});
}

Status Provider::indexImpl(std::string_view appId, std::string_view collection, std::string_view recordId,
                           std::string_view text) {
    std::lock_guard g(mu_);
    if (!embedder_.present)
        return fail(Error::FeatureNotAvailable);
    auto info = TRY(vec::getIndexInfo(db_, appId, collection));
    if (!info)
        return {};
    auto v = TRY(embed(embedder_, text, info->dim));
    std::string table = vec::quotedTableName(appId, collection);
    // vec0 cannot update a primary key: a replacement is a delete and an insert.
    {
        auto stmt = TRY(Stmt::prepare(db_, "DELETE FROM " + table + " WHERE record_id = ?"));
        TRY_STATUS(stmt.bindText(1, recordId));
        TRY_STATUS(stmt.run());
    }
    auto stmt = TRY(Stmt::prepare(db_, "INSERT INTO " + table + "(record_id, embedding) VALUES(?, ?)"));
    TRY_STATUS(stmt.bindText(1, recordId));
    TRY_STATUS(stmt.bindBlob(2, v.data(), v.size() * sizeof(float)));
    return stmt.run();
}

Result<std::string> Provider::searchImpl(std::string_view appId, std::string_view collection, std::string_view query,
                                         std::string_view optionsJson) {
    std::lock_guard g(mu_);
    if (!embedder_.present)
        return fail(Error::FeatureNotAvailable);
    int64_t k = 10;
    if (!optionsJson.empty()) {
        Arena arena;
        auto opts = json::parse(arena, optionsJson);
        const json::Value *limit = opts && opts->isObject() ? opts->find("limit") : nullptr;
        if (limit != nullptr && limit->isInt() && limit->asInt() > 0)
            k = std::min<int64_t>(limit->asInt(), 1000);
    }
    auto info = TRY(vec::getIndexInfo(db_, appId, collection));
    if (!info)
        return fail(Error::NotFoundCollection);
    auto v = TRY(embed(embedder_, query, info->dim));

    struct Hit {
        std::string id;
        double distance;
    };
    std::vector<Hit> hits;
    {
        auto stmt = TRY(Stmt::prepare(db_, "SELECT record_id, distance FROM " + vec::quotedTableName(appId, collection) +
                                               "\nWHERE embedding MATCH ? AND k = ?\nORDER BY distance"));
        TRY_STATUS(stmt.bindBlob(1, v.data(), v.size() * sizeof(float)));
        TRY_STATUS(stmt.bindInt(2, k));
        while (TRY(stmt.step()))
            hits.push_back(Hit{std::string(stmt.text(0)), stmt.real(1)});
    }

    const char *table = TRY(recordsTableFor(appId, collection));
    std::string sql = std::string("SELECT data_json, created_at, updated_at FROM ") + table +
                      " WHERE id = ? AND app_id = ? AND collection = ?";
    std::string out = R"({"items":[)";
    bool first = true;
    for (const Hit &h : hits) {
        auto stmt = cached(sql);
        if (!stmt || !stmt->bindText(1, h.id) || !stmt->bindText(2, appId) || !stmt->bindText(3, collection))
            continue;
        auto row = stmt->step();
        if (!row || !*row)
            continue; // deleted since it was indexed
        if (!first)
            out.push_back(',');
        first = false;
        out.append(R"({"id":)");
        json::appendQuoted(out, h.id);
        out.append(R"(,"app_id":)");
        json::appendQuoted(out, appId);
        out.append(R"(,"collection":)");
        json::appendQuoted(out, collection);
        out.append(R"(,"data":)");
        out.append(stmt->text(0));
        out.append(R"(,"distance":)");
        appendDistance(out, h.distance);
        out.append(R"(,"created_at":)");
        out.append(std::to_string(stmt->integer(1)));
        out.append(R"(,"updated_at":)");
        out.append(std::to_string(stmt->integer(2)));
        out.push_back('}');
    }
    out.append(R"(],"total":)");
    out.append(std::to_string(hits.size()));
    out.append(R"(,"has_more":false})");
    return out;
}

} // namespace tovra::storage
