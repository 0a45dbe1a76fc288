// The settings and auth blocks: groups of fields, each with a key unique in its block and a
// type from the closed set, with the extra members that select and oauth fields need.
#include "core/packages/validator_report.h"

#include "core/vocabulary/catalog.h"

#include <new>
#include <unordered_set>

namespace tovra::validator {

using detail::cat;

namespace {

Status checkField(const detail::Reporter &r, const json::Value &field, const std::string &fp,
                  std::unordered_set<std::string_view> &keys) {
    if (!field.isObject())
        return r.fail(fp, "not an object");
    const json::Value *key = field.findString("key");
    if (!key)
        return r.fail(fp + ".key", "missing or not a string");
    if (key->asString().empty() || key->asString().size() > 128)
        return r.fail(fp + ".key", "key length must be 1..128");
    if (!keys.insert(key->asString()).second)
        return r.fail(fp + ".key", cat("duplicate key \"", key->asString(), "\" (must be unique across groups)"));
    std::string_view type = "text";
    if (const json::Value *t = field.find("type")) {
        if (!t->isString())
            return r.fail(fp + ".type", "not a string");
        type = t->asString();
    }
    if (!inList(type, vocabulary::settingsFieldTypes()))
        return r.fail(fp + ".type", cat("unknown field type \"", type,
                                        "\" (text|textarea|number|bool|select|secret|oauth|color|slider)"));
    if (type == "select") {
        const json::Value *options = field.find("options");
        if (!options)
            return r.fail(fp + ".options", "select field requires options[]");
        if (!options->isArray())
            return r.fail(fp + ".options", "not an array");
        if (options->size() == 0)
            return r.fail(fp + ".options", "options[] is empty");
        size_t k = 0;
        for (const json::Value &opt : *options) {
            if (!opt.isObject())
                return r.fail(cat(fp, ".options[", k, ']'), "not an object");
            if (!opt.findString("value"))
                return r.fail(cat(fp, ".options[", k, "].value"), "missing or not a string");
            ++k;
        }
    } else if (type == "oauth") {
        if (!field.findString("provider"))
            return r.fail(fp + ".provider", "oauth field requires provider");
    }
    if (const json::Value *dw = field.find("disabledWhen")) {
        if (!dw->isObject())
            return r.fail(fp + ".disabledWhen", "not an object");
        if (!dw->findString("key"))
            return r.fail(fp + ".disabledWhen.key", "disabledWhen requires string key");
        if (!dw->findString("equals"))
            return r.fail(fp + ".disabledWhen.equals", "disabledWhen requires string equals");
    }
    return {};
}

} // namespace

Status validateFieldGroups(Arena &arena, const json::Value &block, std::string_view path, Diagnostic *diagnostic) {
    detail::Reporter r{arena, diagnostic};
    try {
        if (!block.isObject())
            return r.fail(path, "not an object");
        const json::Value *groups = block.find("groups");
        if (!groups)
            return {};
        if (!groups->isArray())
            return r.fail(cat(path, ".groups"), "not an array");
        std::unordered_set<std::string_view> keys;
        size_t i = 0;
        for (const json::Value &group : *groups) {
            std::string gp = cat(path, ".groups[", i++, ']');
            if (!group.isObject())
                return r.fail(gp, "not an object");
            const json::Value *fields = group.find("fields");
            if (!fields)
                return r.fail(gp + ".fields", "missing fields[]");
            if (!fields->isArray())
                return r.fail(gp + ".fields", "not an array");
            size_t j = 0;
            for (const json::Value &field : *fields)
                TRY_STATUS(checkField(r, field, cat(gp, ".fields[", j++, ']'), keys));
        }
        return {};
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace tovra::validator
