// The list operation: one statement built from the query, one row beyond the limit to
// tell whether more match.
#include "core/base/json.h"
#include "core/storage/provider.h"
#include "core/storage/query_sql.h"

namespace tovra::storage {

namespace {

Status bindAll(Stmt &stmt, const std::vector<query_sql::Bind> &binds) {
    int i = 1;
    for (const query_sql::Bind &b : binds) {
        switch (b.kind) {
        case query_sql::Bind::Kind::Text: TRY_STATUS(stmt.bindText(i, b.text)); break;
        case query_sql::Bind::Kind::Int: TRY_STATUS(stmt.bindInt(i, b.i)); break;
        case query_sql::Bind::Kind::Float: TRY_STATUS(stmt.bindDouble(i, b.d)); break;
        case query_sql::Bind::Kind::Null: TRY_STATUS(stmt.bindNull(i)); break;
        }
        ++i;
    }
    return {};
}

} // namespace

Result<std::string> Provider::list(std::string_view appId, std::string_view collection, std::string_view queryJson) {
    Arena arena;
    json::Value query;
    if (!queryJson.empty()) {
        auto parsed = json::parse(arena, queryJson);
        if (!parsed)
            return fail(Error::ValidationQuery);
        query = *parsed;
    }
    bool memory = false;
    if (ReaderLease reader = leaseReader()) {
        auto out = listVia(reader->cache, appId, collection, query, arena, memory);
        if (!memory)
            return out;
    }
    std::lock_guard g(mu_);
    return listVia(cache_, appId, collection, query, arena, memory);
}

Result<std::string> Provider::listVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                                      const json::Value &query, Arena &arena, bool &memory) {
    std::optional<Stmt> snapshot;
    const char *table = TRY(tableVia(cache, appId, collection, snapshot));
    memory = std::string_view(table) != "records";
    if (memory && &cache != &cache_)
        return fail(Error::NotFoundRecord); // not read here: the caller reads it on the writing connection
    auto built = TRY(query_sql::buildList(arena, table, appId, collection, query));
    auto stmt = TRY(cache.get(built.sql));
    TRY_STATUS(bindAll(stmt, built.binds));

    std::string out;
    out.reserve(4096);
    out.append(R"({"items":[)");
    const std::string owner = recordOwner(appId, collection);
    int64_t items = 0;
    bool hasMore = false;
    while (TRY(stmt.step())) {
        if (items == built.limit) {
            hasMore = true;
            break;
        }
        if (items > 0)
            out.push_back(',');
        writeRecord(out, stmt.text(0), owner, stmt.text(1), stmt.integer(2), stmt.integer(3));
        // Checked while the page grows: a page that no reply could carry is refused before it
        // takes the memory of the whole query.
        if (out.size() > kMaxListBytes)
            return fail(Error::ResourceTooLarge);
        ++items;
    }
    out.append(R"(],"total":)");
    out.append(std::to_string(items));
    out.append(hasMore ? R"(,"has_more":true})" : R"(,"has_more":false})");
    return out;
}

} // namespace tovra::storage
