#include "Tovra/AppSettingsSheet/settings_request.h"

namespace tovra::host {

std::optional<Reply> Reply::parse(std::string_view text) {
    Reply r;
    auto v = json::parse(*r.arena_, text);
    if (!v || !v->isObject())
        return std::nullopt;
    r.value_ = *v;
    return r;
}

std::optional<std::string> Reply::errorMessage() const {
    const json::Value *e = value_.findObject("error");
    const json::Value *m = e ? e->findString("message") : nullptr;
    return m ? std::optional<std::string>(std::string(m->asString())) : std::nullopt;
}

std::string requestEnvelope(std::string_view tag, std::string_view action, const json::Value &params) {
    Arena a;
    json::Value env = json::Value::object();
    env.append(a, "id", json::Value::stringRef(tag));
    env.append(a, "action", json::Value::stringRef(action));
    if (params.isObject() && params.size() > 0)
        env.append(a, "params", params);
    return json::toString(env);
}

json::Value textParams(Arena &arena, const TextParams &members) {
    json::Value o = json::Value::object();
    for (const auto &[k, v] : members)
        o.append(arena, k, json::Value::stringRef(v));
    return o;
}

std::optional<Reply> bridgeRequest(TovraClient &client, const std::string &appId, std::string_view tag,
                                   std::string_view action, const json::Value &params) {
    auto text = client.dispatch(appId, requestEnvelope(tag, action, params));
    return text ? Reply::parse(*text) : std::nullopt;
}

std::optional<Reply> bridgeRequest(TovraClient &client, const std::string &appId, std::string_view tag,
                                   std::string_view action, const TextParams &params) {
    Arena a;
    return bridgeRequest(client, appId, tag, action, textParams(a, params));
}

std::optional<Reply> verbRequest(TovraClient &client, std::string_view tag, std::string_view action,
                                 const TextParams &params) {
    Arena a;
    return Reply::parse(client.dispatchInproc(requestEnvelope(tag, action, textParams(a, params))));
}

} // namespace tovra::host
