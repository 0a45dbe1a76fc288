#include "TovraNativeRuntime/components/collections/collection_rules.h"

#include "TovraNativeRuntime/components/common/props_rules.h"

#include <algorithm>

namespace tovra::native::collections {

std::string rowId(const Value &record, size_t fallback) {
    if (const Value *id = record.find("id"); id && id->isString())
        return id->asString();
    return "row#" + std::to_string(fallback);
}

PaginateConfig paginateConfig(const Value *p) {
    if (p && p->isBool() && p->asBool())
        return {20, false};
    if (!p || !p->isObject())
        return {};
    const Value *size = p->find("pageSize");
    const Value *inf = p->find("infinite");
    bool infinite = inf && ((inf->isBool() && inf->asBool()) || (inf->isNumber() && inf->asDouble() != 0));
    if (size && size->isNumber())
        return {propInteger(size->asDouble(), 1, kMaxWindowRows), infinite};
    if (infinite)
        return {10, true};
    return {};
}

std::optional<Object> withLatestDefaults(const std::optional<Object> &query, bool latest) {
    if (!latest)
        return query;
    Object q = query.value_or(Object());
    if (!q.find("orderBy")) {
        Object order;
        order.append("field", Value("ts"));
        order.append("direction", Value("desc"));
        q.append("orderBy", Value(List{Value(std::move(order))}));
    }
    if (!q.find("limit"))
        q.append("limit", Value(int64_t(1)));
    return q;
}

std::optional<std::string> queryText(const std::optional<Object> &query) {
    if (!query)
        return std::nullopt;
    return sortedKeysJSON(Value(*query));
}

RowScope::RowScope() : scope_(ScopeRegistry::make()) {}

void RowScope::update(const std::shared_ptr<ScopeRegistry> &parent, const Value &item, int64_t index) {
    if (!linked_ || parent_.lock() != parent) {
        scope_->chain(parent, false);
        parent_ = parent;
        linked_ = true;
        itemText_.reset();
        index_ = -1;
    }
    // Scalars too: a row whose element changes in place follows it.
    auto text = sortedKeysJSON(item);
    if (index != index_) {
        scope_->setItem(item);
        scope_->setIndex(index);
        index_ = index;
        itemText_ = text;
    } else if (text != itemText_ || !text) {
        scope_->setItem(item);
        itemText_ = text;
    }
}

std::string pageLabel(const std::optional<int64_t> &offset, int64_t pageSize, int64_t total, bool hasMore,
                      bool hasState) {
    if (!hasState)
        return "\u2014";
    int64_t page = 1, pages = 1;
    if (pageSize >= 1) {
        int64_t off = std::max<int64_t>(offset.value_or(0), 0);
        // Wide enough that no offset, total or page size can overflow on the way.
        __int128 pg = __int128(off) / pageSize + 1;
        page = int64_t(std::min<__int128>(pg, INT64_MAX - 1));
        // The reply's total counts the rows it carried, so the rows before the page count too.
        __int128 seen = __int128(off) + std::max<int64_t>(total, 0);
        __int128 counted = (seen + pageSize - 1) / pageSize;
        pages = int64_t(std::min<__int128>(std::max<__int128>(counted, pg), INT64_MAX - 1));
        if (hasMore)
            pages += 1;
    }
    return std::to_string(page) + " / " + std::to_string(pages) + (pageSize >= 1 && hasMore ? "+" : "");
}

} // namespace tovra::native::collections
