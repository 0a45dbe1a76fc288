// Translates a query object into one SELECT over a records table. Values become bound
// parameters; a field name is read through the JSON path "$." + name, written into the
// statement only when it is a plain path (isPlainFieldPath), else bound as well. So nothing of
// the query enters the statement text but the fixed fragments, plain paths and two decimal
// integers.
#pragma once

#include "core/base/arena.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::query_sql {

struct Bind {
    enum class Kind : uint8_t { Text, Int, Float, Null };
    Kind kind = Kind::Null;
    std::string_view text; // Text: points into the query's arena or the caller's texts
    int64_t i = 0;
    double d = 0;
};

// Appends "?" and the value's bind; an array or object is ValidationQuery.
Status emitValue(std::string &sql, std::vector<Bind> &binds, const json::Value &v);

struct ListStatement {
    std::string sql;
    std::vector<Bind> binds;
    int64_t limit = 100;
};

// Whether steps (what follows "$" in a path) are steps SQLite's JSON functions accept:
// ".key", ".\"quoted key\"", "[n]", "[#]" or "[#-n]". SQLite judges a step only when a
// record leads it there, so a refused name is caught here whatever the collection holds.
bool isJsonPathSteps(std::string_view steps);

// A field name that may be written into a statement: letters, digits, "_", "-", "#", ".",
// "[" and "]" only, forming steps that isJsonPathSteps accepts, at most kMaxPlainFieldBytes
// long. No quote or other character of SQL's own can be among them.
inline constexpr size_t kMaxPlainFieldBytes = 128;
bool isPlainFieldPath(std::string_view field);
// The indexed fields a tovra may declare, over all its collections: each index is one more
// write per record of the tovra and one scan of every record when it is built.
inline constexpr size_t kMaxIndexedFieldsPerTovra = 64;
// "json_extract(data_json, '$.<field>')" for a plain field, the form that a record query and
// an index over the field share; none for any other.
std::optional<std::string> fieldExpression(std::string_view field);

// query null or not an object means the defaults. The arena holds the path texts.
Result<ListStatement> buildList(Arena &arena, std::string_view table, std::string_view appId,
                                std::string_view collection, const json::Value &query);

} // namespace tovra::query_sql
