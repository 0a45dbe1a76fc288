#include "Tovra/AppSettingsSheet/settings_schema.h"

#include "Tovra/Shell/l10n.h"

namespace tovra::host {

namespace {

// Each reader answers false when the member has the wrong type; absent and null read as absent.
const json::Value *present(const json::Value &o, std::string_view name) {
    const json::Value *v = o.find(name);
    return v == nullptr || v->isNull() ? nullptr : v;
}

bool text(const json::Value &o, std::string_view name, std::optional<std::string> &out) {
    const json::Value *v = present(o, name);
    if (v == nullptr)
        return true;
    if (!v->isString())
        return false;
    out = std::string(v->asString());
    return true;
}

bool number(const json::Value &o, std::string_view name, std::optional<double> &out) {
    const json::Value *v = present(o, name);
    if (v == nullptr)
        return true;
    if (v->isInt())
        out = double(v->asInt());
    else if (v->isFloat())
        out = v->asFloat();
    else
        return false;
    return true;
}

void loc(const json::Value &o, std::string_view name, std::string_view lang, std::optional<LocStr> &out) {
    if (const json::Value *v = present(o, name))
        out = decodeLocStr(*v, lang);
}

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
    bool ok = text(v, "type", f.type) && text(v, "placeholder", f.placeholder) && text(v, "default", f.defaultValue) &&
              text(v, "provider", f.provider) && text(v, "clientId", f.clientId) && text(v, "flow", f.flow) &&
              text(v, "authorizationEndpoint", f.authorizationEndpoint) &&
              text(v, "tokenEndpoint", f.tokenEndpoint) &&
              text(v, "deviceAuthorizationEndpoint", f.deviceAuthorizationEndpoint) &&
              text(v, "userinfoEndpoint", f.userinfoEndpoint) && number(v, "min", f.min) &&
              number(v, "max", f.max) && number(v, "step", f.step);
    if (!ok)
        return std::nullopt;
    if (const json::Value *r = present(v, "required")) {
        if (!r->isBool())
            return std::nullopt;
        f.required = r->asBool();
    }
    if (const json::Value *s = present(v, "scopes")) {
        if (!s->isArray())
            return std::nullopt;
        std::vector<std::string> scopes;
        for (const json::Value &e : *s) {
            if (!e.isString())
                return std::nullopt;
            scopes.emplace_back(e.asString());
        }
        f.scopes = std::move(scopes);
    }
    if (const json::Value *o = present(v, "options")) {
        if (!o->isArray())
            return std::nullopt;
        std::vector<SettingsField::Opt> opts;
        for (const json::Value &e : *o) {
            const json::Value *value = e.isObject() ? e.find("value") : nullptr;
            if (value == nullptr || !value->isString())
                return std::nullopt;
            SettingsField::Opt opt{std::string(value->asString()), std::nullopt};
            loc(e, "label", lang, opt.label);
            opts.push_back(std::move(opt));
        }
        f.options = std::move(opts);
    }
    if (const json::Value *d = present(v, "disabledWhen")) {
        const json::Value *k = d->isObject() ? d->find("key") : nullptr;
        const json::Value *eq = d->isObject() ? d->find("equals") : nullptr;
        if (k == nullptr || eq == nullptr || !k->isString() || !eq->isString())
            return std::nullopt;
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
        const json::Value *fields = g.isObject() ? g.find("fields") : nullptr;
        if (fields == nullptr || !fields->isArray())
            return {};
        SettingsGroup group;
        loc(g, "title", language, group.title);
        loc(g, "help", language, group.help);
        group.fields.reserve(fields->size());
        for (const json::Value &fv : *fields) {
            auto f = field(fv, language);
            if (!f)
                return {};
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
