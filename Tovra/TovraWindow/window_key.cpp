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


} // namespace tovra::host
