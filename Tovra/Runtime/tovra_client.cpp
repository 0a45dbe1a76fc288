#include "Tovra/Runtime/tovra_client.h"

#include "core/base/arena.h"
#include "core/base/json.h"

namespace tovra::host {

std::optional<std::string> resolveRenderer(TovraClient &client, const std::string &appId) {
    // Written with the JSON writer, so no id can reach outside its string.
    std::string req = R"({"id":"rr","action":"tovra.resolve_renderer","params":{"app_id":)";
    json::appendQuoted(req, appId);
    req += R"(,"platform":"linux"}})";
    std::string reply = client.dispatchInproc(req);
    Arena arena;
    auto v = json::parse(arena, reply);
    if (!v || !v->isObject())
        return std::nullopt;
    const json::Value *data = v->find("data");
    if (data == nullptr || !data->isObject())
        return std::nullopt;
    const json::Value *renderer = data->findString("renderer");
    if (renderer == nullptr)
        return std::nullopt;
    return std::string(renderer->asString());
}

} // namespace tovra::host
