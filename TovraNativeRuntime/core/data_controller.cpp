#include "TovraNativeRuntime/core/data_controller.h"

#include "TovraNativeRuntime/core/coercion.h"

#include <algorithm>
#include <cmath>

namespace tovra::native {

namespace {

Object stripEmptyWhere(Object q) {
    Value *where = q.find("where");
    if (!where || !where->isObject())
        return q;
    Object kept;
    for (const auto &[name, v] : where->asObject())
        if (!v.isNull() && !(v.isString() && v.asString().empty()))
            kept.append(name, v);
    if (kept.empty())
        q.erase("where");
    else
        *where = Value(std::move(kept));
    return q;
}

Value flatten(const Value &row) {
    const Value *data = row.find("data");
    if (!data || !data->isObject())
        return row;
    Value out = row;
    Object &o = out.mutObject();
    for (const auto &[name, v] : data->asObject())
        if (!o.find(name))
            o.append(name, v);
    return out;
}

} // namespace

DataController::DataController(std::weak_ptr<DataDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

std::string DataController::listKey(std::string_view collection, const std::optional<Object> &query) {
    std::string key(collection);
    key += '\x01';
    if (!query || query->empty())
        return key;
    std::string q;
    if (writeJSON(sortedKeys(Value(*query)), q))
        key += q;
    return key;
}

std::optional<Object> DataController::parsePayload(const std::optional<std::string> &reply) {
    if (!reply)
        return std::nullopt;
    auto v = parseJSON(*reply);
    if (!v || !v->isObject())
        return std::nullopt;
    const Value *ok = v->find("ok");
    const Value *data = v->find("data");
    if (!ok || !ok->isBool() || !ok->asBool() || !data || !data->isObject())
        return std::nullopt;
    return data->asObject();
}

std::string DataController::windowKey(std::string_view collection, const std::optional<Object> &query) {
    return listKey(collection, query) + '\x02';
}

const std::vector<Value> &DataController::items(std::string_view collection, const std::optional<Object> &query,
                                                bool paged) const {
    static const std::vector<Value> kNone;
    auto it = collections_.find(paged ? windowKey(collection, query) : listKey(collection, query));
    return it == collections_.end() ? kNone : it->second;
}

void DataController::subscribe(std::string_view collection, const std::optional<Object> &query,
                               std::optional<int64_t> pageSize, bool infinite) {
    if (collection.empty())
        return;
    // A paged list's rows are its window's, kept apart from those of the whole query.
    std::string key = pageSize ? windowKey(collection, query) : listKey(collection, query);
    baseQueries_[key] = query.value_or(Object());
    auto &keys = keysByCollection_[std::string(collection)];
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    if (!pageSize) {
        pages_.erase(key);
    } else if (auto it = pages_.find(key); it != pages_.end()) {
        it->second.pageSize = *pageSize;
        it->second.infinite = infinite;
        it->second.windowLimit = std::max(it->second.windowLimit, *pageSize);
    } else {
        pages_[key] = PageState{0, *pageSize, false, 0, infinite, *pageSize};
    }
    refresh(key, collection);
    if (listSubs_.contains(key))
        return;
    auto dispatcher = dispatcher_.lock();
    if (!dispatcher)
        return;
    Object params;
    params.append("collection", Value(collection));
    if (query)
        params.append("query", Value(*query));
    auto data = parsePayload(dispatcher->dispatchRaw("data.subscribe", params));
    if (!data)
        return;
    const Value *sid = data->find("subscription_id");
    std::optional<std::string> id;
    if (sid && sid->isString())
        id = sid->asString();
    else if (sid && sid->isNumber())
        id = stringify(*sid);
    if (!id)
        return;
    subscriptions_[*id] = SubInfo{key, std::string(collection), query};
    listSubs_[key] = *id;
}

void DataController::refresh(const std::string &key, std::string_view collection) {
    auto dispatcher = dispatcher_.lock();
    if (!dispatcher)
        return;
    auto base = baseQueries_.find(key);
    Object query = stripEmptyWhere(base == baseQueries_.end() ? Object() : base->second);
    auto page = pages_.find(key);
    if (page != pages_.end()) {
        const PageState &p = page->second;
        if (p.infinite) {
            query.set("limit", Value(p.windowLimit));
        } else {
            query.set("limit", Value(p.pageSize));
            query.set("offset", Value(p.offset));
        }
    }
    Object params;
    params.append("collection", Value(collection));
    if (!query.empty())
        params.append("query", Value(std::move(query)));
    auto data = parsePayload(dispatcher->dispatchRaw("data.list", params));
    if (!data)
        return;
    const Value *rows = data->find("items");
    if (!rows || !rows->isList())
        rows = data->find("records");
    if (rows && rows->isList()) {
        std::vector<Value> flat;
        flat.reserve(rows->asList().size());
        for (const Value &row : rows->asList())
            flat.push_back(flatten(row));
        collections_[key] = std::move(flat);
        changed.announce();
    }
    page = pages_.find(key);
    if (page != pages_.end()) {
        PageState &p = page->second;
        const Value *more = data->find("has_more");
        p.hasMore = more && more->isBool() && more->asBool();
        if (const Value *total = data->find("total"); total && total->isNumber()) {
            double t = std::trunc(total->asDouble());
            if (total->isInt())
                p.total = total->asInt();
            else if (t > -9.2e18 && t < 9.2e18)
                p.total = int64_t(t);
        }
        changed.announce();
    }
}

const std::string *DataController::lastKey(std::string_view collection) const {
    auto it = keysByCollection_.find(collection);
    if (it == keysByCollection_.end())
        return nullptr;
    // The pager moves the last paged list subscribed; unpaged views over it have no page.
    for (auto k = it->second.rbegin(); k != it->second.rend(); ++k)
        if (pages_.contains(*k))
            return &*k;
    return nullptr;
}

std::optional<DataController::PageState> DataController::page(std::string_view collection) const {
    const std::string *key = lastKey(collection);
    if (!key)
        return std::nullopt;
    auto it = pages_.find(*key);
    if (it == pages_.end())
        return std::nullopt;
    return it->second;
}

void DataController::setPage(std::string_view collection, int64_t offset) {
    const std::string *key = lastKey(collection);
    if (!key)
        return;
    auto it = pages_.find(*key);
    if (it == pages_.end())
        return;
    it->second.offset = std::max<int64_t>(offset, 0);
    std::string k = *key;
    refresh(k, collection);
}

void DataController::loadMore(std::string_view collection, const std::optional<Object> &query) {
    std::string key = windowKey(collection, query);
    auto it = pages_.find(key);
    if (it == pages_.end() || !it->second.infinite || !it->second.hasMore)
        return;
    // Saturating: a list that grows for ever never wraps around.
    int64_t &limit = it->second.windowLimit;
    if (__builtin_add_overflow(limit, it->second.pageSize, &limit))
        limit = it->second.pageSize > 0 ? INT64_MAX : INT64_MIN;
    refresh(key, collection);
}

void DataController::loadMore(std::string_view collection, const std::optional<Object> &query, int64_t maxWindow) {
    std::string key = windowKey(collection, query);
    auto it = pages_.find(key);
    if (it == pages_.end() || !it->second.infinite || !it->second.hasMore || it->second.windowLimit >= maxWindow)
        return;
    int64_t &limit = it->second.windowLimit;
    limit = it->second.pageSize >= maxWindow - limit ? maxWindow : limit + it->second.pageSize;
    refresh(key, collection);
}

void DataController::noticeInvalidated(const std::optional<Value> &subscriptionId) {
    if (!subscriptionId || !subscriptionId->isString())
        return;
    auto it = subscriptions_.find(subscriptionId->asString());
    if (it == subscriptions_.end())
        return;
    SubInfo info = it->second;
    if (!poster_) {
        refresh(info.key, info.collection);
        return;
    }
    // A fetch already due reads whatever this notice reports.
    if (!dueKeys_.insert(info.key).second)
        return;
    std::weak_ptr<int> life = posterLife_;
    poster_([this, life, info = std::move(info)] {
        if (life.expired())
            return;
        // Forgotten before the fetch: a notice from here on asks for a fetch of its own.
        dueKeys_.erase(info.key);
        refresh(info.key, info.collection);
    });
}

void DataController::setPoster(Poster poster) {
    posterLife_ = std::make_shared<int>(0);
    dueKeys_.clear();
    poster_ = std::move(poster);
}

} // namespace tovra::native
