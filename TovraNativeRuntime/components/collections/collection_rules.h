// The rules the collection views share, toolkit-free: the row identifier, the row scope of a
// collection row, the paging configuration of a list and the query of a data scope.
#pragma once

#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tovra::native::collections {

// The largest window an infinite list grows to: the host refuses larger limits.
inline constexpr int64_t kMaxWindowRows = 1000;

// A record's string "id", else "row#" and the position.
std::string rowId(const Value &record, size_t fallback);

struct PaginateConfig {
    std::optional<int64_t> pageSize;
    bool infinite = false;
    bool operator==(const PaginateConfig &) const = default;
};
// From the raw "paginate" value: true pages of 20; {"pageSize":n} pages of n (held to 1 …
// 1000); {"infinite":true} a growing window of 10; anything else no paging.
PaginateConfig paginateConfig(const Value *paginate);

// The query of a data scope: with latest, "orderBy" newest "ts" first and "limit" 1 where the
// query has none.
std::optional<Object> withLatestDefaults(const std::optional<Object> &query, bool latest);

// The sorted-key JSON of a query, none without one.
std::optional<std::string> queryText(const std::optional<Object> &query);

// The scope of one collection row: linked to the scope above on its first update, its item
// set again when the item's JSON text changes and item and index when the index does.
class RowScope {
public:
    RowScope();
    void update(const std::shared_ptr<ScopeRegistry> &parent, const Value &item, int64_t index);
    const std::shared_ptr<ScopeRegistry> &scope() const { return scope_; }

private:
    std::shared_ptr<ScopeRegistry> scope_;
    std::weak_ptr<ScopeRegistry> parent_;
    bool linked_ = false;
    std::optional<std::string> itemText_;
    int64_t index_ = -1;
};

// The pager's label: "—" without a page state, else "<page> / <pages>", pages counting the
// rows before the page (offset) as well as those in it, "+" after them while there is more.
std::string pageLabel(const std::optional<int64_t> &offset, int64_t pageSize, int64_t total, bool hasMore,
                      bool hasState);

} // namespace tovra::native::collections
