#include "core/storage/query_dsl.h"

#include <array>
#include <string_view>

namespace tovra::query_dsl {

namespace {

enum class Operand { Scalar, Array, Contains };

struct Operator {
    std::string_view name;
    Operand operand;
};

constexpr std::array<Operator, 8> kOperators = {{
    {"$eq", Operand::Scalar},
    {"$ne", Operand::Scalar},
    {"$gt", Operand::Scalar},
    {"$gte", Operand::Scalar},
    {"$lt", Operand::Scalar},
    {"$lte", Operand::Scalar},
    {"$in", Operand::Array},
    {"$contains", Operand::Contains},
}};

const Operator *findOperator(std::string_view name) {
    for (const Operator &op : kOperators)
        if (op.name == name)
            return &op;
    return nullptr;
}

bool declared(const json::Value &schema, std::string_view field) {
    return schema.isObject() && schema.find(field) != nullptr;
}

Status checkOperand(const Operator &op, const json::Value &v) {
    switch (op.operand) {
    case Operand::Scalar:
        if (v.isArray() || v.isObject())
            return fail(Error::ValidationQuery);
        return {};
    case Operand::Array:
        if (!v.isArray())
            return fail(Error::ValidationQuery);
        // Each element is compared as one value; SQL has no form for an array or object.
        for (const json::Value &e : v)
            if (e.isArray() || e.isObject())
                return fail(Error::ValidationQuery);
        return {};
    case Operand::Contains:
        if (!(v.isBool() || v.isInt() || v.isFloat() || v.isString()))
            return fail(Error::ValidationQuery);
        // Longer patterns fail deep inside SQLite's LIKE.
        if (v.isString() && v.asString().size() > kContainsMaxBytes)
            return fail(Error::ResourceTooLarge);
        return {};
    }
    return {};
}

Status validateWhere(const json::Value &where, const json::Value &schema, size_t &values) {
    if (!where.isObject())
        return fail(Error::ValidationQuery);
    if (where.size() > kMaxConditions)
        return fail(Error::ResourceTooLarge);
    for (const json::Member *m = where.memberBegin(); m != where.memberEnd(); ++m) {
        if (!declared(schema, m->name))
            return fail(Error::NotFoundField);
        const json::Value &cond = m->value;
        if (cond.isArray())
            return fail(Error::ValidationQuery);
        values += 1; // the path
        if (!cond.isObject()) {
            values += 1;
            continue; // an equality
        }
        if (cond.size() != 1)
            return fail(Error::ValidationQuery);
        const Operator *op = findOperator(cond.memberBegin()->name);
        if (op == nullptr)
            return fail(Error::ValidationQuery);
        TRY_STATUS(checkOperand(*op, cond.memberBegin()->value));
        const json::Value &operand = cond.memberBegin()->value;
        values += operand.isArray() ? operand.size() : 1;
    }
    return {};
}

Status validateOrderBy(const json::Value &orderBy, const json::Value &schema, size_t &values) {
    if (!orderBy.isArray())
        return fail(Error::ValidationQuery);
    if (orderBy.size() > kMaxSortKeys)
        return fail(Error::ResourceTooLarge);
    values += orderBy.size();
    for (const json::Value &key : orderBy) {
        if (!key.isObject())
            return fail(Error::ValidationQuery);
        const json::Value *field = key.findString("field");
        if (field == nullptr)
            return fail(Error::ValidationQuery);
        if (!declared(schema, field->asString()) && field->asString() != kTimeField)
            return fail(Error::NotFoundField);
        const json::Value *dir = key.find("direction");
        if (dir != nullptr && !(dir->isString() && (dir->asString() == "asc" || dir->asString() == "desc")))
            return fail(Error::ValidationQuery);
    }
    return {};
}

// A non-negative integer. A number beyond 64 bits is an integer too, for the limit's
// size check; it is negative when its text starts with a minus.
Status checkCount(const json::Value &v, bool allowHuge) {
    if (v.isInt())
        return v.asInt() < 0 ? fail(Error::ValidationQuery) : Status{};
    if (allowHuge && v.kind() == json::Kind::NumberText && !v.asString().starts_with('-'))
        return {};
    return fail(Error::ValidationQuery);
}

} // namespace

Status validate(const json::Value &query, const json::Value &schema, uint32_t maxLimit) {
    if (query.isNull())
        return {};
    if (!query.isObject())
        return fail(Error::ValidationQuery);
    size_t values = 3; // app id, collection, since
    if (const json::Value *where = query.find("where"))
        TRY_STATUS(validateWhere(*where, schema, values));
    if (const json::Value *orderBy = query.find("orderBy"))
        TRY_STATUS(validateOrderBy(*orderBy, schema, values));
    if (values > kMaxBoundValues)
        return fail(Error::ResourceTooLarge);
    if (const json::Value *limit = query.find("limit")) {
        TRY_STATUS(checkCount(*limit, true));
        if (!limit->isInt() || uint64_t(limit->asInt()) > maxLimit)
            return fail(Error::ResourceTooLarge);
    }
    if (const json::Value *offset = query.find("offset"))
        TRY_STATUS(checkCount(*offset, false));
    if (const json::Value *since = query.find("since"))
        TRY_STATUS(checkCount(*since, false));
    return {};
}

json::Value withCreationOrder(Arena &arena, const json::Value &query, const json::Value &schema) {
    const json::Value *orderBy = query.isObject() ? query.find("orderBy") : nullptr;
    if (orderBy == nullptr || !orderBy->isArray() || declared(schema, kTimeField))
        return query;
    auto onTime = [](const json::Value &key) {
        const json::Value *field = key.isObject() ? key.findString("field") : nullptr;
        return field != nullptr && field->asString() == kTimeField;
    };
    bool any = false;
    for (const json::Value &key : *orderBy)
        any = any || onTime(key);
    if (!any)
        return query;
    json::Value keys = json::Value::array();
    for (const json::Value &key : *orderBy) {
        if (!onTime(key)) {
            keys.push(arena, key);
            continue;
        }
        const json::Value *dir = key.findString("direction");
        bool desc = dir != nullptr && dir->asString() == "desc";
        json::Value created = json::Value::object();
        created.append(arena, "$created", json::Value::stringRef(desc ? "desc" : "asc"));
        keys.push(arena, created);
    }
    json::Value out = json::Value::object();
    for (const json::Member *m = query.memberBegin(); m != query.memberEnd(); ++m)
        out.append(arena, m->name, m->name == "orderBy" ? keys : m->value);
    return out;
}

} // namespace tovra::query_dsl
