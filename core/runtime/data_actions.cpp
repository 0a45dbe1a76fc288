// The data actions: list, get, create, update, delete, upsert and search of a tovra's
// collections, and the subscriptions that tell windows when a collection changed.
#include "core/runtime/bridge.h"
#include "core/runtime/support.h"
#include "core/storage/query_dsl.h"

#include <algorithm>
#include <cstdio>

namespace tovra::runtime {

std::optional<json::Value> lookupSchema(const json::Value &manifest, std::string_view collection) {
    const json::Value *collections = manifest.findObject("collections");
    const json::Value *def = collections ? collections->find(collection) : nullptr;
    if (def == nullptr)
        return std::nullopt;
    const json::Value *schema = def->isObject() ? def->findObject("schema") : nullptr;
    return schema ? *schema : json::Value::object();
}

namespace {

// What of the provider's errors reaches a tovra under its own name; the rest is internal.
Error mapProviderError(Error e) {
    switch (e) {
    case Error::ValidationRecord:
    case Error::NotFoundCollection:
    case Error::NotFoundRecord:
    case Error::NotFoundField:
    case Error::ValidationQuery: // a field name that is no JSON path
    case Error::ConflictDuplicateId:
    case Error::ConflictStaleUpdate:
    case Error::OutOfMemory:
    case Error::ResourceTooLarge: // a page larger than a reply can carry
        return e;
    default:
        return Error::Internal;
    }
}

// YYYY-MM-DDTHH:MM:SS.mmmZ of a Unix-millisecond time (proleptic Gregorian, UTC).
std::string isoUtc(int64_t ms) {
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int millis = static_cast<int>(ms - secs * 1000);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    // Days to civil date (H. Hinnant's algorithm).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03dZ", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60), millis);
    return buf;
}

bool holdsNow(const json::Value &v) {
    if (v.isString())
        return v.asString() == "@now";
    if (v.isArray()) {
        for (const json::Value &item : v)
            if (holdsNow(item))
                return true;
    } else if (v.isObject()) {
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m)
            if (holdsNow(m->value))
                return true;
    }
    return false;
}

// A copy with every string value "@now" (member values and array items, at any depth)
// replaced by the time; member names and other strings stay.
json::Value replaceNow(Arena &a, const json::Value &v, const json::Value &now) {
    if (v.isString())
        return v.asString() == "@now" ? now : v;
    if (v.isArray()) {
        json::Value out = json::Value::array();
        for (const json::Value &item : v)
            out.push(a, replaceNow(a, item, now));
        return out;
    }
    if (v.isObject()) {
        json::Value out = json::Value::object();
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m)
            out.append(a, m->name, replaceNow(a, m->value, now));
        return out;
    }
    return v;
}

} // namespace

Outcome Bridge::data(vocabulary::Action action) {
    std::string_view collection = TRY(requireString(params_, "collection"));
    std::optional<json::Value> schema = lookupSchema(app_->manifest(), collection);
    if (!schema)
        return failWith(Error::NotFoundCollection);
    if (rt_.storage_ == nullptr)
        return failWith(Error::FeatureNotAvailable);
    switch (action.id()) {
    case vocabulary::Action::DataList:
        return dataList(collection, *schema);
    case vocabulary::Action::DataSubscribe:
        return dataSubscribe(collection, *schema);
    case vocabulary::Action::DataGet: {
        std::string_view id = TRY(requireString(params_, "id"));
        auto r = rt_.storage_->get(appId_, collection, id);
        if (!r)
            return failWith(mapProviderError(r.error()));
        return std::move(*r);
    }
    default:
        return dataWrite(action, collection);
    }
}

// The query, validated against the collection's schema, as the text the provider reads.
static std::expected<std::string, Failure> validatedQuery(const json::Value &params, const json::Value &schema,
                                                          uint32_t maxLimit) {
    const json::Value *query = params.find("query");
    if (query == nullptr || query->isNull())
        return std::string("null");
    if (auto st = query_dsl::validate(*query, schema, maxLimit); !st)
        return failWith(st.error());
    Arena arena;
    return json::toString(query_dsl::withCreationOrder(arena, *query, schema));
}

Outcome Bridge::dataList(std::string_view collection, const json::Value &schema) {
    std::string query = TRY(validatedQuery(params_, schema, rt_.limits_.maxQueryLimit));
    auto r = rt_.storage_->list(appId_, collection, query);
    if (!r)
        return failWith(mapProviderError(r.error()));
    return std::move(*r);
}

Outcome Bridge::dataSubscribe(std::string_view collection, const json::Value &schema) {
    std::string query = TRY(validatedQuery(params_, schema, rt_.limits_.maxQueryLimit));
    // A subscription without a window could deliver nothing.
    if (windowId_ == 0)
        return failWith(Error::NoSession);
    auto snapshot = rt_.storage_->list(appId_, collection, query);
    if (!snapshot)
        return failWith(mapProviderError(snapshot.error()));
    Subscription s{rt_.freshId(), std::string(appId_), std::string(collection), windowId_, std::move(query)};
    std::string id = s.id;
    std::string out = "{\"subscription_id\":" + quoted(s.id) + ",\"snapshot\":" + *snapshot + "}";
    if (!rt_.subs_.addBounded(std::move(s), kMaxSubscriptionsPerWindow))
        return failWith(Error::ResourceTooLarge);
    // A window detached (or ended) before the add would keep a subscription that nothing
    // ends; detach clears the flag before it drops the window's subscriptions.
    std::shared_ptr<Window> w = rt_.findWindow(windowId_);
    if (!w || !w->attached) {
        rt_.subs_.remove(appId_, id);
        return failWith(Error::NoSession);
    }
    return out;
}

Outcome Bridge::dataUnsubscribe() {
    std::string_view id = TRY(requireString(params_, "subscription_id"));
    return rt_.subs_.remove(appId_, id) ? std::string(R"({"removed":true})") : std::string(R"({"removed":false})");
}

Outcome Bridge::dataSearch() {
    // No embedder in this system: answered before anything else is read.
    if (rt_.vector_ == nullptr)
        return failWith(Error::FeatureNotAvailable);
    std::string_view collection = TRY(requireString(params_, "collection"));
    std::string_view query = TRY(requireString(params_, "query"));
    if (!lookupSchema(app_->manifest(), collection))
        return failWith(Error::NotFoundCollection);
    auto r = rt_.vector_->search(appId_, collection, query, json::toString(params_));
    if (!r)
        return failWith(mapProviderError(r.error()));
    return std::move(*r);
}

namespace {

// What a reply can carry: a socket peer reads 128 levels and the response takes one of them.
// The deepest reply that holds a record, a subscription's snapshot, puts five levels around
// its data ({"id","ok","data":{"snapshot":{"items":[{...,"data":<data>}]}}}), so data that
// nests deeper than the rest could be stored but never listed again.
constexpr uint32_t kMaxReplyDepth = 127;
constexpr uint32_t kRecordEnvelopeDepth = 5;
constexpr uint32_t kMaxRecordDepth = kMaxReplyDepth - kRecordEnvelopeDepth;

// Levels of arrays and objects (a scalar has none), counted up to limit + 1.
uint32_t nesting(const json::Value &v, uint32_t limit) {
    if (!v.isArray() && !v.isObject())
        return 0;
    uint32_t deepest = 0;
    if (limit == 0)
        return 1;
    if (v.isArray()) {
        for (const json::Value &item : v) {
            deepest = std::max(deepest, nesting(item, limit - 1));
            if (deepest >= limit)
                break;
        }
    } else {
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd() && deepest < limit; ++m)
            deepest = std::max(deepest, nesting(m->value, limit - 1));
    }
    return deepest + 1;
}

} // namespace

Outcome Bridge::dataWrite(vocabulary::Action action, std::string_view collection) {
    // Every parameter is read before anything is written.
    std::string_view id, byField;
    const json::Value *body = nullptr;
    switch (action.id()) {
    case vocabulary::Action::DataCreate:
        body = TRY(requireValue(params_, "data"));
        break;
    case vocabulary::Action::DataUpdate:
        id = TRY(requireString(params_, "id"));
        body = TRY(requireValue(params_, "patch"));
        break;
    case vocabulary::Action::DataDelete:
        id = TRY(requireString(params_, "id"));
        break;
    default: // DataUpsert
        byField = TRY(requireString(params_, "by_field"));
        body = TRY(requireValue(params_, "data"));
        break;
    }
    std::string text;
    // A patch merged into data within the bound stays within it: each member is the old one,
    // the patch's, or the two merged.
    if (body != nullptr && nesting(*body, kMaxRecordDepth) > kMaxRecordDepth)
        return failWith(errorCode(Error::ValidationRecord),
                        "data nests deeper than " + std::to_string(kMaxRecordDepth) + " levels (a reply carries " +
                            std::to_string(kMaxReplyDepth) + " with its envelope)");
    if (body != nullptr) {
        if (holdsNow(*body)) {
            json::Value now = json::Value::string(arena_, isoUtc(rt_.now())); // one clock read per request
            text = json::toString(replaceNow(arena_, *body, now));
        } else {
            text = json::toString(*body);
        }
    }

    storage::StorageInterface &st = *rt_.storage_;
    Result<std::string> r = fail(Error::Internal);
    switch (action.id()) {
    case vocabulary::Action::DataCreate: r = st.create(appId_, collection, text); break;
    case vocabulary::Action::DataUpdate: r = st.update(appId_, collection, id, text); break;
    case vocabulary::Action::DataDelete: r = st.remove(appId_, collection, id); break;
    default: r = st.upsert(appId_, collection, byField, text); break;
    }
    if (auto ended = st.endWrite(appId_, collection, r.has_value(), rt_.notifyHook()); !ended)
        logWarning("endWrite " + std::string(appId_) + "." + std::string(collection) + ": " +
                   std::string(errorName(ended.error())));
    if (!r)
        return failWith(mapProviderError(r.error()));

    if (action.id() == vocabulary::Action::DataDelete)
        rt_.applyReminders(*app_, collection, "", id);
    else
        rt_.applyReminders(*app_, collection, *r, "");
    return std::move(*r);
}

} // namespace tovra::runtime
