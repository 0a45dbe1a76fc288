// One collection declaration: its schema of typed fields, storage kind, indexes and vector
// block. Index and vector fields must name declared schema fields.
#include "core/packages/validator_report.h"

#include "core/vocabulary/catalog.h"

#include <new>
#include <unordered_set>

namespace tovra::validator {

using detail::cat;

namespace {

bool isNumber(const json::Value &v) { return v.isInt() || v.isFloat(); }

Status checkField(const detail::Reporter &r, std::string_view cp, const json::Member &f) {
    auto sp = [&](std::string_view suffix) { return cat(cp, ".schema.", f.name, suffix); };
    if (f.name.empty())
        return r.fail(cat(cp, ".schema"), "empty field name");
    // A record's JSON writes these characters escaped, and a query's path reads the name as
    // written, so no filter or sort could ever reach such a field.
    for (unsigned char c : f.name)
        if (c == '"' || c == '\\' || c < 0x20)
            return r.fail(sp(""), "field name holds a double quote, backslash or control character");
    const json::Value &def = f.value;
    if (!def.isObject())
        return r.fail(sp(""), "field def not an object");
    const json::Value *type = def.findString("type");
    if (!type)
        return r.fail(sp(".type"), "missing or not a string");
    if (!inList(type->asString(), vocabulary::collectionFieldTypes()))
        return r.fail(sp(".type"), cat("unknown field type: \"", type->asString(),
                                       "\" (expected one of: string, number, integer, boolean, array, object, date)"));
    if (const json::Value *e = def.find("enum")) {
        if (!e->isArray())
            return r.fail(sp(".enum"), "not an array");
        if (e->size() == 0)
            return r.fail(sp(".enum"), "empty (declare at least one allowed value)");
    }
    if (const json::Value *req = def.find("required"); req && !req->isBool())
        return r.fail(sp(".required"), "not a boolean");
    if (const json::Value *min = def.find("min"); min && !isNumber(*min))
        return r.fail(sp(".min"), "not a number");
    if (const json::Value *max = def.find("max"); max && !isNumber(*max))
        return r.fail(sp(".max"), "not a number");
    return {};
}

// Looks names up in the schema's members; hashed once the schema is large enough to matter.
class SchemaNames {
public:
    explicit SchemaNames(const json::Value &schema) : schema_(schema) {
        if (schema.size() > 16)
            for (const json::Member *m = schema.memberBegin(); m != schema.memberEnd(); ++m)
                set_.insert(m->name);
    }
    bool contains(std::string_view name) const {
        return schema_.size() > 16 ? set_.contains(name) : schema_.find(name) != nullptr;
    }

private:
    const json::Value &schema_;
    std::unordered_set<std::string_view> set_;
};

Status checkNames(const detail::Reporter &r, const json::Value &list, std::string_view listPath,
                  const SchemaNames &names, std::string_view what) {
    if (!list.isArray())
        return r.fail(listPath, "not an array");
    size_t i = 0;
    for (const json::Value &entry : list) {
        if (!entry.isString())
            return r.fail(cat(listPath, '[', i, ']'), "not a string");
        if (!names.contains(entry.asString()))
            return r.fail(cat(listPath, '[', i, ']'),
                          cat(what, " field \"", entry.asString(), "\" not declared in schema"), Error::NotFoundField);
        ++i;
    }
    return {};
}

} // namespace

Status validateCollection(Arena &arena, std::string_view name, const json::Value &def, Diagnostic *diagnostic) {
    detail::Reporter r{arena, diagnostic};
    try {
        if (name.empty())
            return r.fail("manifest.collections", "empty collection name");
        std::string cp = cat("manifest.collections.", name);
        if (!def.isObject())
            return r.fail(cp, "not an object");
        const json::Value *schema = def.find("schema");
        if (!schema)
            return r.fail(cp + ".schema", "missing required field");
        if (!schema->isObject())
            return r.fail(cp + ".schema", "not an object");
        if (const json::Value *storage = def.find("storage")) {
            if (!storage->isString())
                return r.fail(cp + ".storage", "not a string");
            if (!inList(storage->asString(), vocabulary::collectionStorage()))
                return r.fail(cp + ".storage", cat("unknown storage: \"", storage->asString(),
                                                   "\" (expected \"persistent\" or \"memory\")"));
        }
        for (const json::Member *f = schema->memberBegin(); f != schema->memberEnd(); ++f)
            TRY_STATUS(checkField(r, cp, *f));
        SchemaNames names(*schema);
        if (const json::Value *indexes = def.find("indexes"))
            TRY_STATUS(checkNames(r, *indexes, cp + ".indexes", names, "indexed"));
        const json::Value *vector = def.find("vector");
        if (!vector)
            return {};
        if (!vector->isObject())
            return r.fail(cp + ".vector", "not an object");
        if (const json::Value *enabled = vector->find("enabled"); enabled && !enabled->isBool())
            return r.fail(cp + ".vector.enabled", "not a boolean");
        if (const json::Value *fields = vector->find("fields"))
            TRY_STATUS(checkNames(r, *fields, cp + ".vector.fields", names, "vectored"));
        return {};
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

size_t indexedFieldCount(const json::Value &def) {
    const json::Value *indexes = def.isObject() ? def.find("indexes") : nullptr;
    if (indexes == nullptr || !indexes->isArray())
        return 0;
    std::unordered_set<std::string_view> fields;
    for (const json::Value &entry : *indexes)
        if (entry.isString())
            fields.insert(entry.asString());
    return fields.size();
}

} // namespace tovra::validator
