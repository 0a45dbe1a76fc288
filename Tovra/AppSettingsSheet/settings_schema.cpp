#include "Tovra/AppSettingsSheet/settings_schema.h"

#include "Tovra/Shell/l10n.h"

namespace tovra::host {

namespace {

// A member of the wrong type is read as absent, as null and absence are: the field keeps its
// other members and the block the rest of its fields.
const json::Value *present(const json::Value &o, std::string_view name) {
    const json::Value *v = o.find(name);
    return v == nullptr || v->isNull() ? nullptr : v;
}

void text(const json::Value &o, std::string_view name, std::optional<std::string> &out) {
    if (const json::Value *v = present(o, name); v && v->isString())
        out = std::string(v->asString());
}

void number(const json::Value &o, std::string_view name, std::optional<double> &out) {
    const json::Value *v = present(o, name);
    if (v == nullptr)
        return;
    if (v->isInt())
        out = double(v->asInt());
    else if (v->isFloat())
        out = v->asFloat();
}

void loc(const json::Value &o, std::string_view name, std::string_view lang, std::optional<LocStr> &out) {
    if (const json::Value *v = present(o, name))
        out = decodeLocStr(*v, lang);
}

// A field needs an object with a string "key"; anything else is no field.
std::optional<SettingsField> field(const json::Value &v, std::string_view lang) {
    if (!v.isObject())
        return std::nullopt;
    SettingsField f;
    const json::Value *key = v.find("key");
    if (key == nullptr || !key->isString())
        return std::nullopt;
    f.key = std::string(key->asString());
    loc(v, "label", lang, f.label);
    loc(v, "help", lang, f.help);
    text(v, "type", f.type);
    text(v, "placeholder", f.placeholder);
    text(v, "default", f.defaultValue);
    text(v, "provider", f.provider);
    text(v, "clientId", f.clientId);
    text(v, "flow", f.flow);
    text(v, "authorizationEndpoint", f.authorizationEndpoint);
    text(v, "tokenEndpoint", f.tokenEndpoint);
    text(v, "deviceAuthorizationEndpoint", f.deviceAuthorizationEndpoint);
    text(v, "userinfoEndpoint", f.userinfoEndpoint);
    number(v, "min", f.min);
    number(v, "max", f.max);
    number(v, "step", f.step);
    if (const json::Value *r = present(v, "required"); r && r->isBool())
        f.required = r->asBool();
    // A list keeps its elements of the right type.
    if (const json::Value *s = present(v, "scopes"); s && s->isArray()) {
        std::vector<std::string> scopes;
        for (const json::Value &e : *s)
            if (e.isString())
                scopes.emplace_back(e.asString());
        f.scopes = std::move(scopes);
    }
    if (const json::Value *o = present(v, "options"); o && o->isArray()) {
        std::vector<SettingsField::Opt> opts;
        for (const json::Value &e : *o) {
            const json::Value *value = e.isObject() ? e.find("value") : nullptr;
            if (value == nullptr || !value->isString())
                continue;
            SettingsField::Opt opt{std::string(value->asString()), std::nullopt};
            loc(e, "label", lang, opt.label);
            opts.push_back(std::move(opt));
        }
        f.options = std::move(opts);
    }
    if (const json::Value *d = present(v, "disabledWhen"); d && d->isObject()) {
        const json::Value *k = d->find("key");
        const json::Value *eq = d->find("equals");
        if (k != nullptr && eq != nullptr && k->isString() && eq->isString())
            f.disabledWhen = SettingsField::Dep{std::string(k->asString()), std::string(eq->asString())};
    }
    return f;
}

} // namespace

const std::string &SettingsField::typeOrText() const {
    static const std::string kText = "text";
    return type ? *type : kText;
}

LocStr decodeLocStr(const json::Value &v, std::string_view language) {
    if (v.isString())
        return {std::string(v.asString())};
    if (!v.isObject())
        return {};
    const json::Member *begin = v.memberBegin(), *end = v.memberEnd();
    for (const json::Member *m = begin; m != end; ++m)
        if (!m->value.isString())
            return {};
    if (const json::Value *l = v.find(language))
        return {std::string(l->asString())};
    if (const json::Value *d = v.find("default"))
        return {std::string(d->asString())};
    for (const json::Member *m = begin; m != end; ++m)
        if (!m->value.asString().empty())
            return {std::string(m->value.asString())};
    return {};
}

std::vector<SettingsGroup> decodeSettingsGroups(const json::Value &manifest, std::string_view block,
                                                std::string_view language) {
    const json::Value *b = manifest.isObject() ? manifest.find(block) : nullptr;
    const json::Value *groups = b && b->isObject() ? b->find("groups") : nullptr;
    if (groups == nullptr || !groups->isArray())
        return {};
    std::vector<SettingsGroup> out;
    out.reserve(groups->size());
    for (const json::Value &g : *groups) {
        // A group that is no object is no group; one without a list of fields has none.
        if (!g.isObject())
            continue;
        SettingsGroup group;
        loc(g, "title", language, group.title);
        loc(g, "help", language, group.help);
        if (const json::Value *fields = g.find("fields"); fields && fields->isArray()) {
            group.fields.reserve(fields->size());
            for (const json::Value &fv : *fields)
                if (auto f = field(fv, language))
                    group.fields.push_back(std::move(*f));
        }
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<SettingsGroup> decodeSettingsGroups(const json::Value &manifest, std::string_view block) {
    return decodeSettingsGroups(manifest, block, L10n::effectiveLanguage());
}

std::vector<SettingsGroup> decodeSheetGroups(const json::Value &manifest, std::string_view language) {
    auto groups = decodeSettingsGroups(manifest, "auth", language);
    auto settings = decodeSettingsGroups(manifest, "settings", language);
    groups.insert(groups.end(), std::make_move_iterator(settings.begin()), std::make_move_iterator(settings.end()));
    return groups;
}

} // namespace tovra::host
