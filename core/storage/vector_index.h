// Vector indexes: a row of `vector_indexes` per (app id, collection) and a vec0 virtual
// table "vec_<app>_<collection>" holding one embedding per record.
#pragma once

#include "core/base/error.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::vec {

// "vec_" + app id + "_" + collection, characters unchanged.
std::string tableName(std::string_view appId, std::string_view collection);
// The table name as a quoted SQL identifier; a double quote inside is doubled, so no
// collection name can end the identifier early.
std::string quotedTableName(std::string_view appId, std::string_view collection);

// Upserts the index row and creates the vec0 table when it does not exist (an existing
// table keeps its dimension). FeatureNotAvailable when the vector extension is not loaded;
// ExecFailed when vec0 refuses the table.
Status ensureIndex(sqlite3 *db, std::string_view appId, std::string_view collection, uint32_t dim,
                   std::string_view fields);

struct IndexInfo {
    uint32_t dim = 0;
    std::string fields;
};
Result<std::optional<IndexInfo>> getIndexInfo(sqlite3 *db, std::string_view appId, std::string_view collection);

} // namespace tovra::vec
