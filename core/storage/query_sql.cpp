#include "core/storage/query_sql.h"

#include "core/storage/query_dsl.h"

#include <cstring>
#include <limits>

namespace tovra::query_sql {

namespace {

Bind textBind(std::string_view s) {
    Bind b;
    b.kind = Bind::Kind::Text;
    b.text = s;
    return b;
}

Bind intBind(int64_t i) {
    Bind b;
    b.kind = Bind::Kind::Int;
    b.i = i;
    return b;
}

// A field of the record's data is read through the JSON path "$." and the name unchanged, so
// a name with "." reaches into nested objects and one with "[0]" into an array. A plain path is
// written into the statement, so it reads as an index over the field does and the index serves
// it; any other is a bound text. Both are checked first by isJsonPathSteps.
struct FieldRead {
    std::string sql;
    std::string_view bind; // empty: nothing to bind
};

FieldRead fieldRead(Arena &arena, std::string_view field) {
    if (auto expr = fieldExpression(field))
        return {std::move(*expr), {}};
    std::string path = "$.";
    path.append(field);
    return {"json_extract(data_json, ?)", arena.copy(path)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool isJsonPathSteps(std::string_view p) {
    if (p.find('\0') != std::string_view::npos)
        return false; // SQLite would read the path only up to it
    size_t i = 0;
    while (i < p.size()) {
        if (p[i] == '.') {
            ++i;
            if (i < p.size() && p[i] == '"') {
                size_t close = p.find('"', i + 1);
                if (close == std::string_view::npos)
                    return false;
                i = close + 1;
            } else {
                size_t from = i;
                while (i < p.size() && p[i] != '.' && p[i] != '[')
                    ++i;
                if (i == from)
                    return false;
            }
        } else if (p[i] == '[') {
            ++i;
            if (i < p.size() && p[i] == '#') {
                ++i;
                if (i + 1 < p.size() && p[i] == '-' && isDigit(p[i + 1]))
                    ++i;
            } else if (i == p.size() || !isDigit(p[i])) {
                return false;
            }
            while (i < p.size() && isDigit(p[i]))
                ++i;
            if (i == p.size() || p[i] != ']')
                return false;
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool isPlainFieldPath(std::string_view field) {
    if (field.empty() || field.size() > kMaxPlainFieldBytes)
        return false;
    for (char c : field) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '.' ||
                  c == '[' || c == ']' || c == '-' || c == '#';
        if (!ok)
            return false;
    }
    return isJsonPathSteps("." + std::string(field));
}

std::optional<std::string> fieldExpression(std::string_view field) {
    if (!isPlainFieldPath(field))
        return std::nullopt;
    std::string out = "json_extract(data_json, '$.";
    out.append(field);
    out.append("')");
    return out;
}

namespace {

struct Comparison {
    std::string_view op;
    const char *sql;
};
constexpr Comparison kComparisons[] = {
    {"$eq", "= "}, {"$ne", "!= "}, {"$gt", "> "}, {"$gte", ">= "}, {"$lt", "< "}, {"$lte", "<= "},
};

// Null equals nothing in SQL, so equality with null is IS and inequality IS NOT: a missing
// member reads as null too.
Status emitCondition(std::string &sql, std::vector<Bind> &binds, const json::Value &cond) {
    if (!cond.isObject()) {
        sql.append(cond.isNull() ? "IS " : "= ");
        return emitValue(sql, binds, cond);
    }
    if (cond.size() == 0)
        return fail(Error::ValidationQuery);
    const json::Member &m = *cond.memberBegin();
    if (m.value.isNull() && (m.name == "$eq" || m.name == "$ne")) {
        sql.append(m.name == "$eq" ? "IS " : "IS NOT ");
        return emitValue(sql, binds, m.value);
    }
    for (const Comparison &c : kComparisons)
        if (m.name == c.op) {
            sql.append(c.sql);
            return emitValue(sql, binds, m.value);
        }
    if (m.name == "$in") {
        if (!m.value.isArray())
            return fail(Error::ValidationQuery);
        sql.append("IN (");
        bool first = true;
        for (const json::Value &item : m.value) {
            if (!first)
                sql.push_back(',');
            first = false;
            TRY_STATUS(emitValue(sql, binds, item));
        }
        sql.push_back(')');
        return {};
    }
    if (m.name == "$contains") {
        if (m.value.isString() && m.value.asString().size() > query_dsl::kContainsMaxBytes)
            return fail(Error::ResourceTooLarge);
        sql.append("LIKE '%' || ");
        TRY_STATUS(emitValue(sql, binds, m.value));
        sql.append(" || '%' ESCAPE '\\'");
        return {};
    }
    return fail(Error::ValidationQuery);
}

} // namespace

Status emitValue(std::string &sql, std::vector<Bind> &binds, const json::Value &v) {
    Bind b;
    switch (v.kind()) {
    case json::Kind::Null: b.kind = Bind::Kind::Null; break;
    case json::Kind::Bool: b = intBind(v.asBool() ? 1 : 0); break;
    case json::Kind::Int: b = intBind(v.asInt()); break;
    case json::Kind::Float:
        b.kind = Bind::Kind::Float;
        b.d = v.asFloat();
        break;
    case json::Kind::NumberText:
    case json::Kind::String: b = textBind(v.asString()); break;
    case json::Kind::Array:
    case json::Kind::Object: return fail(Error::ValidationQuery);
    }
    sql.push_back('?');
    binds.push_back(b);
    return {};
}

Result<ListStatement> buildList(Arena &arena, std::string_view table, std::string_view appId,
                                std::string_view collection, const json::Value &query) {
    ListStatement st;
    st.sql.reserve(256);
    st.sql.append("SELECT id, data_json, created_at, updated_at FROM ");
    st.sql.append(table);
    st.sql.append(" WHERE app_id = ? AND collection = ?");
    st.binds.push_back(textBind(appId));
    st.binds.push_back(textBind(collection));

    bool hasQuery = query.isObject();
    bool sinceAdded = false;
    size_t sortKeys = 0;
    int64_t offset = 0;
    if (hasQuery) {
        if (const json::Value *where = query.find("where")) {
            if (!where->isObject())
                return fail(Error::ValidationQuery);
            if (where->size() > query_dsl::kMaxConditions)
                return fail(Error::ResourceTooLarge);
            for (const json::Member *m = where->memberBegin(); m != where->memberEnd(); ++m) {
                if (!isJsonPathSteps("." + std::string(m->name)))
                    return fail(Error::ValidationQuery);
                FieldRead read = fieldRead(arena, m->name);
                st.sql.append(" AND ").append(read.sql).push_back(' ');
                if (!read.bind.empty())
                    st.binds.push_back(textBind(read.bind));
                TRY_STATUS(emitCondition(st.sql, st.binds, m->value));
            }
        }
        if (const json::Value *since = query.find("since")) {
            if (!since->isInt())
                return fail(Error::ValidationQuery);
            if (since->asInt() >= 0) {
                st.sql.append(" AND updated_at > ?");
                st.binds.push_back(intBind(since->asInt()));
                sinceAdded = true;
            }
        }
        if (const json::Value *orderBy = query.find("orderBy")) {
            if (!orderBy->isArray())
                return fail(Error::ValidationQuery);
            if (orderBy->size() > query_dsl::kMaxSortKeys)
                return fail(Error::ResourceTooLarge);
            for (const json::Value &key : *orderBy) {
                // The store's creation key (query_dsl::withCreationOrder): its own columns.
                if (const json::Value *created = key.isObject() ? key.findString("$created") : nullptr) {
                    bool desc = created->asString() == "desc";
                    st.sql.append(sortKeys == 0 ? " ORDER BY " : ", ");
                    st.sql.append(desc ? "created_at DESC, id DESC" : "created_at ASC, id ASC");
                    ++sortKeys;
                    continue;
                }
                const json::Value *field = key.isObject() ? key.findString("field") : nullptr;
                if (field == nullptr)
                    return fail(Error::ValidationQuery);
                st.sql.append(sortKeys == 0 ? " ORDER BY " : ", ");
                const json::Value *dir = key.find("direction");
                bool desc = dir != nullptr && dir->isString() && dir->asString() == "desc";
                if (!isJsonPathSteps("." + std::string(field->asString())))
                    return fail(Error::ValidationQuery);
                FieldRead read = fieldRead(arena, field->asString());
                st.sql.append(read.sql).append(desc ? " DESC" : " ASC");
                if (!read.bind.empty())
                    st.binds.push_back(textBind(read.bind));
                ++sortKeys;
            }
        }
        if (const json::Value *limit = query.find("limit")) {
            if (!limit->isInt())
                return fail(Error::ValidationQuery);
            if (limit->asInt() >= 0)
                st.limit = limit->asInt();
        }
        if (const json::Value *off = query.find("offset")) {
            if (!off->isInt())
                return fail(Error::ValidationQuery);
            offset = off->asInt() > 0 ? off->asInt() : 0;
        }
    }
    if (st.binds.size() > query_dsl::kMaxBoundValues)
        return fail(Error::ResourceTooLarge);
    if (sortKeys == 0)
        st.sql.append(sinceAdded ? " ORDER BY updated_at ASC, id" : " ORDER BY created_at, id");
    // One row beyond the limit tells whether more match; bounded so limit + 1 fits.
    if (st.limit > std::numeric_limits<int64_t>::max() - 1)
        st.limit = std::numeric_limits<int64_t>::max() - 1;
    st.sql.append(" LIMIT ");
    st.sql.append(std::to_string(st.limit + 1));
    st.sql.append(" OFFSET ");
    st.sql.append(std::to_string(offset));
    return st;
}

} // namespace tovra::query_sql
