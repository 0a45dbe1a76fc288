#include "Tovra/Shell/tovra_entry.h"

#include "Tovra/Shell/l10n.h"
#include "core/base/arena.h"

namespace tovra::host {

namespace {

// Optional members: absent or null give none, another type fails the entry.
template <class T, class Get> bool optionalMember(const json::Value &v, std::string_view name, bool (json::Value::*is)() const,
                                                  Get get, std::optional<T> &out) {
    const json::Value *m = v.find(name);
    if (m == nullptr || m->isNull())
        return true;
    if (!(m->*is)())
        return false;
    out = get(*m);
    return true;
}

bool optionalString(const json::Value &v, std::string_view name, std::optional<std::string> &out) {
    return optionalMember(v, name, &json::Value::isString, [](const json::Value &m) { return std::string(m.asString()); },
                          out);
}

bool optionalI18n(const json::Value &v, std::string_view name, std::optional<std::string> &out) {
    const json::Value *m = v.find(name);
    if (m == nullptr || m->isNull())
        return true;
    if (m->isString()) {
        out = json::toString(*m);
        return true;
    }
    if (!m->isObject())
        return false;
    for (const json::Member *e = m->memberBegin(); e != m->memberEnd(); ++e)
        if (!e->value.isString())
            return false;
    out = json::toString(*m);
    return true;
}

} // namespace

std::optional<TovraEntry> TovraEntry::decode(const json::Value &v) {
    if (!v.isObject())
        return std::nullopt;
    const json::Value *id = v.findString("id");
    const json::Value *name = v.findString("name");
    if (id == nullptr || name == nullptr)
        return std::nullopt;
    TovraEntry e;
    e.id = std::string(id->asString());
    e.name = std::string(name->asString());
    auto asBool = [](const json::Value &m) { return m.asBool(); };
    auto asInt = [](const json::Value &m) { return m.asInt(); };
    if (!optionalI18n(v, "name_i18n", e.nameI18nJson) || !optionalString(v, "version", e.version) ||
        !optionalString(v, "description", e.description) ||
        !optionalI18n(v, "description_i18n", e.descriptionI18nJson) ||
        !optionalMember(v, "window_width", &json::Value::isInt, asInt, e.windowWidth) ||
        !optionalMember(v, "window_height", &json::Value::isInt, asInt, e.windowHeight) ||
        !optionalString(v, "window_style", e.windowStyle) ||
        !optionalMember(v, "window_resizable", &json::Value::isBool, asBool, e.windowResizable) ||
        !optionalMember(v, "has_settings", &json::Value::isBool, asBool, e.hasSettings) ||
        !optionalString(v, "renderer", e.renderer))
        return std::nullopt;
    if (const json::Value *ui = v.find("ui"); ui && !ui->isNull()) {
        const json::Value *type = ui->isObject() ? ui->findString("type") : nullptr;
        if (type == nullptr)
            return std::nullopt;
        e.uiType = std::string(type->asString());
    }
    if (const json::Value *req = v.find("requires"); req && !req->isNull()) {
        if (!req->isArray())
            return std::nullopt;
        std::vector<PluginRequire> list;
        for (const json::Value &r : *req) {
            const json::Value *plugin = r.isObject() ? r.findString("plugin") : nullptr;
            if (plugin == nullptr)
                return std::nullopt;
            PluginRequire pr{std::string(plugin->asString()), std::nullopt};
            if (!optionalString(r, "version", pr.version))
                return std::nullopt;
            list.push_back(std::move(pr));
        }
        e.requires_ = std::move(list);
    }
    return e;
}

std::string TovraEntry::displayName(std::optional<std::string_view> locale) const {
    if (!nameI18nJson)
        return name;
    Arena arena;
    auto v = json::parse(arena, *nameI18nJson);
    return L10n::resolve(v ? &*v : nullptr, name, locale);
}

WindowStyle TovraEntry::style() const {
    if (uiType && *uiType == "Tray")
        return WindowStyle::tray;
    if (windowStyle && *windowStyle == "tray")
        return WindowStyle::tray;
    if (windowStyle && *windowStyle == "desktop")
        return WindowStyle::desktop;
    return WindowStyle::phone;
}

TovraEntry::Size TovraEntry::preferredSize() const {
    Size size;
    switch (style()) {
    case WindowStyle::tray: size = {360, 320}; break;
    case WindowStyle::desktop: size = {960, 640}; break;
    case WindowStyle::phone: size = {393, 852}; break;
    }
    if (windowWidth)
        size.width = static_cast<double>(*windowWidth);
    if (windowHeight)
        size.height = static_cast<double>(*windowHeight);
    return size;
}

} // namespace tovra::host
