// Validation of the query object that data.list and data.subscribe pass from a tovra:
// `where` (field → value or one-operator object), `orderBy`, `limit`, `offset`, `since`.
// The first violation is returned: ValidationQuery for a shape that is not allowed,
// NotFoundField for a field the collection's schema does not declare, ResourceTooLarge
// for a limit above the maximum or a $contains operand longer than SQLite's LIKE limit.
#pragma once

#include "core/base/json.h"

#include <cstdint>

namespace tovra::query_dsl {

// SQLite's longest LIKE pattern in bytes; a $contains pattern is the operand with "%" on
// either side.
inline constexpr size_t kLikePatternLimit = 50000;
inline constexpr size_t kContainsMaxBytes = kLikePatternLimit - 2;

// query may be null (valid); schema is the collection's "schema" object (an empty object
// when it declares none).
Status validate(const json::Value &query, const json::Value &schema, uint32_t maxLimit);

} // namespace tovra::query_dsl
