// Validation of the query object that data.list and data.subscribe pass from a tovra:
// `where` (field → value or one-operator object), `orderBy`, `limit`, `offset`, `since`.
// The first violation is returned: ValidationQuery for a shape that is not allowed,
// NotFoundField for a field the collection's schema does not declare, ResourceTooLarge
// for a limit above the maximum, a $contains operand longer than SQLite's LIKE limit, or
// more conditions, sort keys or values than one statement can hold.
#pragma once

#include "core/base/arena.h"
#include "core/base/json.h"

#include <cstdint>
#include <string_view>

namespace tovra::query_dsl {

// SQLite's longest LIKE pattern in bytes; a $contains pattern is the operand with "%" on
// either side.
inline constexpr size_t kLikePatternLimit = 50000;
inline constexpr size_t kContainsMaxBytes = kLikePatternLimit - 2;
// One statement holds every condition and sort key: SQLite refuses an AND chain deeper
// than 1000 and more than 2000 ORDER BY terms, and binds at most 32766 values in the
// smallest build, so longer queries are refused as too large before they reach it.
inline constexpr size_t kMaxConditions = 500;
inline constexpr size_t kMaxSortKeys = 500;
inline constexpr size_t kMaxBoundValues = 32766;

// The field that time series and "latest" rows are ordered by when a view names no order of
// its own. A collection whose schema does not declare it is ordered by creation time for it
// (the store's own order), in the direction the key asks: a sort key on it is valid, and
// withCreationOrder turns it into the store's creation key.
inline constexpr std::string_view kTimeField = "ts";

// query may be null (valid); schema is the collection's "schema" object (an empty object
// when it declares none).
Status validate(const json::Value &query, const json::Value &schema, uint32_t maxLimit);

// A valid query whose sort keys on kTimeField, for a schema without that field, are the
// store's creation key ({"$created": "asc" or "desc"}, which query_sql reads as created_at and
// id); the query itself when there are none. Allocates from the arena.
json::Value withCreationOrder(Arena &arena, const json::Value &query, const json::Value &schema);

} // namespace tovra::query_dsl
