// The nine patch operations. Each checks its members, edits the package tree in memory and,
// where the records' data model changes, runs one statement over this tovra's records
// inside the caller's transaction.
#include "core/packages/patch.h"

#include "core/storage/sqlite_stmt.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>

namespace tovra::packages::patch {

namespace {

using storage::Stmt;

Result<std::string_view> textMember(const json::Value &op, std::string_view name) {
    const json::Value *v = op.findString(name);
    if (v == nullptr)
        return fail(Error::ValidationPatch);
    return v->asString();
}

Result<json::Value *> objectMember(json::Value &parent, std::string_view name, Error absent) {
    json::Value *v = parent.find(name);
    if (v == nullptr)
        return fail(absent);
    if (!v->isObject())
        return fail(Error::ValidationPatch);
    return v;
}

// manifest.collections.<name> and its schema.
struct CollectionRef {
    json::Value *def;
    json::Value *schema;
};

Result<CollectionRef> collectionSchema(json::Value &manifest, std::string_view name) {
    json::Value *collections = TRY(objectMember(manifest, "collections", Error::NotFoundCollection));
    json::Value *def = collections->find(name);
    if (def == nullptr)
        return fail(Error::NotFoundCollection);
    if (!def->isObject())
        return fail(Error::ValidationPatch);
    json::Value *schema = def->find("schema");
    if (schema == nullptr || !schema->isObject())
        return fail(Error::ValidationPatch);
    return CollectionRef{def, schema};
}

bool inList(std::string_view text, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Removes (no new name) or renames the field's string elements of the collection's indexes.
void pruneIndexRef(Arena &arena, json::Value &def, std::string_view field, std::optional<std::string_view> renameTo) {
    json::Value *indexes = def.find("indexes");
    if (indexes == nullptr || !indexes->isArray())
        return;
    json::Value kept = json::Value::array();
    for (const json::Value &e : *indexes) {
        if (e.isString() && e.asString() == field) {
            if (renameTo)
                kept.push(arena, json::Value::string(arena, *renameTo));
            continue;
        }
        kept.push(arena, e);
    }
    *indexes = kept;
}

std::string fieldPath(std::string_view field) { return "$." + std::string(field); }

Result<uint64_t> run(sqlite3 *db, std::string_view sql, std::initializer_list<std::string_view> params) {
    Stmt stmt = TRY(Stmt::prepare(db, sql));
    int i = 1;
    for (std::string_view p : params)
        TRY_STATUS(stmt.bindText(i++, p));
    TRY_STATUS(stmt.run());
    return uint64_t(sqlite3_changes(db));
}

Result<uint64_t> addField(Arena &arena, sqlite3 *db, std::string_view appId, json::Value &manifest,
                          const json::Value &op, AffectedSet &affected) {
    std::string_view collection = TRY(textMember(op, "collection"));
    std::string_view field = TRY(textMember(op, "field"));
    const json::Value *schema = op.findObject("schema");
    if (schema == nullptr)
        return fail(Error::ValidationPatch);
    CollectionRef ref = TRY(collectionSchema(manifest, collection));
    if (ref.schema->find(field) != nullptr)
        return fail(Error::ConflictDuplicate);
    ref.schema->append(arena, field, *schema);
    affected.emplace(collection);
    const json::Value *def = op.find("default");
    if (def == nullptr)
        return uint64_t(0);
    std::string text = TRY(defaultText(*def));
    // The default is bound, not spliced into the statement text.
    return run(db,
               "UPDATE records SET data_json = json(json_set(data_json, ?, json(?)))\n"
               "WHERE app_id = ? AND collection = ?",
               {fieldPath(field), text, appId, collection});
}

Result<uint64_t> removeField(Arena &arena, sqlite3 *db, std::string_view appId, json::Value &manifest,
                             const json::Value &op, bool allowDestructive, AffectedSet &affected) {
    if (!allowDestructive)
        return fail(Error::MigrationDestructiveNotAllowed);
    std::string_view collection = TRY(textMember(op, "collection"));
    std::string_view field = TRY(textMember(op, "field"));
    CollectionRef ref = TRY(collectionSchema(manifest, collection));
    if (!ref.schema->erase(field))
        return fail(Error::NotFoundField);
    pruneIndexRef(arena, *ref.def, field, std::nullopt);
    affected.emplace(collection);
    return run(db,
               "UPDATE records SET data_json = json(json_remove(data_json, ?))\n"
               "WHERE app_id = ? AND collection = ?",
               {fieldPath(field), appId, collection});
}

Result<uint64_t> renameField(Arena &arena, sqlite3 *db, std::string_view appId, json::Value &manifest,
                             const json::Value &op, AffectedSet &affected) {
    std::string_view collection = TRY(textMember(op, "collection"));
    std::string_view from = TRY(textMember(op, "from"));
    std::string_view to = TRY(textMember(op, "to"));
    if (from == to)
        return fail(Error::ValidationPatch);
    CollectionRef ref = TRY(collectionSchema(manifest, collection));
    const json::Value *fromDef = ref.schema->find(from);
    if (fromDef == nullptr)
        return fail(Error::NotFoundField);
    if (ref.schema->find(to) != nullptr)
        return fail(Error::ConflictDuplicate);
    json::Value moved = *fromDef;
    ref.schema->append(arena, to, moved);
    ref.schema->erase(from);
    pruneIndexRef(arena, *ref.def, from, to);
    affected.emplace(collection);
    std::string fromPath = fieldPath(from);
    return run(db,
               "UPDATE records SET data_json = json(json_remove(\n"
               "  json_set(data_json, ?, json_extract(data_json, ?)), ?\n"
               ")) WHERE app_id = ? AND collection = ?",
               {fieldPath(to), fromPath, fromPath, appId, collection});
}

Result<uint64_t> addCollection(Arena &arena, json::Value &manifest, const json::Value &op) {
    std::string_view name = TRY(textMember(op, "name"));
    const json::Value *schema = op.findObject("schema");
    if (schema == nullptr)
        return fail(Error::ValidationPatch);
    json::Value *collections = TRY(objectMember(manifest, "collections", Error::NotFoundCollection));
    if (collections->find(name) != nullptr)
        return fail(Error::ConflictDuplicate);
    json::Value def = json::Value::object();
    def.append(arena, "schema", *schema);
    collections->append(arena, name, def);
    return uint64_t(0);
}

Result<uint64_t> removeCollection(sqlite3 *db, std::string_view appId, json::Value &manifest, const json::Value &op,
                                  bool allowDestructive, AffectedSet &affected) {
    if (!allowDestructive)
        return fail(Error::MigrationDestructiveNotAllowed);
    std::string_view name = TRY(textMember(op, "name"));
    json::Value *collections = TRY(objectMember(manifest, "collections", Error::NotFoundCollection));
    if (!collections->erase(name))
        return fail(Error::NotFoundCollection);
    affected.emplace(name);
    return run(db, "DELETE FROM records WHERE app_id = ? AND collection = ?", {appId, name});
}

Result<json::Value *> permissionsOf(json::Value &manifest) {
    json::Value *p = manifest.find("permissions");
    if (p == nullptr || !p->isArray())
        return fail(Error::ValidationPatch);
    return p;
}

Result<uint64_t> addPermission(Arena &arena, json::Value &manifest, const json::Value &op) {
    std::string_view name = TRY(textMember(op, "name"));
    if (!inList(name, kKnownPermissions))
        return fail(Error::ValidationPatch);
    json::Value *perms = TRY(permissionsOf(manifest));
    for (const json::Value &e : *perms)
        if (e.isString() && e.asString() == name)
            return uint64_t(0);
    perms->push(arena, json::Value::string(arena, name));
    return uint64_t(0);
}

Result<uint64_t> removePermission(Arena &arena, json::Value &manifest, const json::Value &op) {
    std::string_view name = TRY(textMember(op, "name"));
    json::Value *perms = TRY(permissionsOf(manifest));
    json::Value kept = json::Value::array();
    bool removed = false;
    for (const json::Value &e : *perms) {
        if (!removed && e.isString() && e.asString() == name) {
            removed = true;
            continue;
        }
        kept.push(arena, e);
    }
    if (!removed)
        return fail(Error::NotFoundField);
    *perms = kept;
    return uint64_t(0);
}

Result<uint64_t> setUi(Arena &arena, json::Value &package, const json::Value &op) {
    const json::Value *value = op.find("value");
    if (value == nullptr)
        return fail(Error::ValidationPatch);
    package.set(arena, "ui", *value);
    return uint64_t(0);
}

Result<uint64_t> setMetadata(Arena &arena, json::Value &manifest, const json::Value &op) {
    std::string_view field = TRY(textMember(op, "field"));
    const json::Value *value = op.find("value");
    if (!inList(field, kKnownMetadataFields) || value == nullptr)
        return fail(Error::ValidationPatch);
    manifest.set(arena, field, *value);
    return uint64_t(0);
}

} // namespace

Result<std::string> defaultText(const json::Value &value) {
    switch (value.kind()) {
    case json::Kind::Null:
        return std::string("null");
    case json::Kind::Bool:
        return std::string(value.asBool() ? "true" : "false");
    case json::Kind::Int:
        return std::to_string(value.asInt());
    case json::Kind::NumberText:
        return std::string(value.asString());
    case json::Kind::Float: {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.asFloat(), std::chars_format::scientific);
        std::string_view s(buf, size_t(end - buf));
        // "2.5e+00" becomes "2.5e0", "1e-05" becomes "1e-5".
        size_t e = s.find('e');
        std::string_view exponent = s.substr(e + 1);
        bool negative = exponent.front() == '-';
        if (exponent.front() == '-' || exponent.front() == '+')
            exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0')
            exponent.remove_prefix(1);
        std::string out(s.substr(0, e + 1));
        if (negative)
            out.push_back('-');
        out.append(exponent);
        return out;
    }
    case json::Kind::String: {
        std::string_view s = value.asString();
        for (unsigned char c : s)
            if (c < 0x20 || c == '"' || c == '\\' || c == '\'')
                return fail(Error::ValidationPatch);
        std::string quoted;
        quoted.reserve(s.size() + 2);
        quoted.push_back('"');
        quoted.append(s);
        quoted.push_back('"');
        return quoted;
    }
    case json::Kind::Array:
    case json::Kind::Object:
        break;
    }
    return fail(Error::ValidationPatch);
}

Result<uint64_t> applyOneOp(Arena &arena, sqlite3 *db, std::string_view appId, json::Value &manifest,
                            json::Value &package, std::string_view op, const json::Value &operation,
                            bool allowDestructive, AffectedSet &affected) {
    if (op == "addField")
        return addField(arena, db, appId, manifest, operation, affected);
    if (op == "removeField")
        return removeField(arena, db, appId, manifest, operation, allowDestructive, affected);
    if (op == "renameField")
        return renameField(arena, db, appId, manifest, operation, affected);
    if (op == "addCollection")
        return addCollection(arena, manifest, operation);
    if (op == "removeCollection")
        return removeCollection(db, appId, manifest, operation, allowDestructive, affected);
    if (op == "addPermission")
        return addPermission(arena, manifest, operation);
    if (op == "removePermission")
        return removePermission(arena, manifest, operation);
    if (op == "setUi")
        return setUi(arena, package, operation);
    if (op == "setMetadata")
        return setMetadata(arena, manifest, operation);
    return fail(Error::UnsupportedOp);
}

} // namespace tovra::packages::patch
