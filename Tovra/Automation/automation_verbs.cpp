#include "Tovra/Automation/automation_verbs.h"

#include "Tovra/Automation/automation_input.h"

namespace tovra::host {

namespace {

json::Value reply(Arena &arena, const char *flag, const Outcome &o) {
    json::Value data = json::Value::object();
    data.append(arena, flag, json::Value::boolean(o.first));
    data.append(arena, "renderer", json::Value::string(arena, o.second));
    return data;
}

std::string str(const json::Value &params, std::string_view name, std::string_view fallback) {
    return std::string(params.stringOr(name, fallback));
}

} // namespace

std::optional<HostResult> dispatchAutomationVerb(Arena &arena, const std::string &verb, const json::Value &params,
                                                 const std::string &invokingScope) {
    if (verb != "host.window.tap" && verb != "host.window.fill" && verb != "host.window.scroll")
        return std::nullopt;
    const json::Value *appId = params.findString("app_id");
    if (appId == nullptr)
        return HostError{HostError::Kind::missingParam, {}};
    std::string app(appId->asString());
    std::string scope = str(params, "scope", invokingScope);
    std::string path = str(params, "path", "");
    if (verb == "host.window.tap")
        return reply(arena, "tapped", doTapForHost(app, scope, path, str(params, "ref", "")));
    if (verb == "host.window.fill")
        return reply(arena, "filled", doFillForHost(app, scope, path, str(params, "value", "")));
    double dy = 0;
    if (const json::Value *d = params.find("dy"); d && d->isInt())
        dy = double(d->asInt());
    else if (d && d->isFloat())
        dy = d->asFloat();
    return reply(arena, "scrolled", doScrollForHost(app, scope, str(params, "mode", "by"), path, dy));
}

} // namespace tovra::host
