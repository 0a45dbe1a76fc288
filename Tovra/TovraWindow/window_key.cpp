#include "Tovra/TovraWindow/window_key.h"

#include "Tovra/TovraWindow/native_apple_host.h"
#include "TovraNativeRuntime/core/value.h"

namespace tovra::host {

using native::Value;

std::string TovraWindowKey::encode() const {
    native::Object o;
    o.append("appId", Value(appId));
    o.append("scope", Value(scope));
    if (renderer)
        o.append("renderer", Value(*renderer));
    return native::toJSON(Value(std::move(o)));
}

std::optional<TovraWindowKey> TovraWindowKey::decode(std::string_view json) {
    auto v = native::parseJSON(json);
    if (!v || !v->isObject())
        return std::nullopt;
    const Value *app = v->find("appId"), *scope = v->find("scope"), *r = v->find("renderer");
    if (app == nullptr || !app->isString() || scope == nullptr || !scope->isString())
        return std::nullopt;
    TovraWindowKey k{app->asString(), scope->asString(), std::nullopt};
    if (r && r->isString())
        k.renderer = r->asString();
    else if (r && !r->isNull())
        return std::nullopt;
    return k;
}

std::string remoteScope(const std::string &socketPath) {
    size_t slash = socketPath.find_last_of('/');
    return "remote:" + (slash == std::string::npos ? socketPath : socketPath.substr(slash + 1));
}

WindowStyle entryStyle(const TovraEntry &e) {
    if (e.uiType && *e.uiType == "Tray")
        return WindowStyle::tray;
    if (!e.windowStyle)
        return WindowStyle::phone;
    if (*e.windowStyle == "tray")
        return WindowStyle::tray;
    if (*e.windowStyle == "desktop")
        return WindowStyle::desktop;
    return WindowStyle::phone;
}

Size preferredSize(const TovraEntry &e) {
    Size s;
    switch (entryStyle(e)) {
    case WindowStyle::tray: s = {360, 320}; break;
    case WindowStyle::desktop: s = {960, 640}; break;
    case WindowStyle::phone: s = {393, 852}; break;
    }
    if (e.windowWidth)
        s.width = double(*e.windowWidth);
    if (e.windowHeight)
        s.height = double(*e.windowHeight);
    return s;
}

std::string displayName(const TovraEntry &e, const std::optional<std::string> &locale) {
    if (!e.nameI18nJson)
        return e.name;
    auto v = native::parseJSON(*e.nameI18nJson);
    if (!v)
        return e.name;
    if (v->isString())
        return v->asString().empty() ? e.name : v->asString();
    std::string lang = locale && !locale->empty() ? *locale : effectiveLanguage();
    for (const std::string &k : {lang, std::string("default")})
        if (const Value *n = v->find(k); n && n->isString() && !n->asString().empty())
            return n->asString();
    return e.name;
}

} // namespace tovra::host
