// One request of the settings views to a tovra's runtime: a request envelope with the view's
// fixed tag, sent with the client's bridge dispatch (or its verb dispatch), and the reply read
// as a JSON object. Blocking: background threads only. A missing reply, one that is no JSON
// object and an error envelope all read as absent members with the caller's fallback.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "core/base/json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::host {

// A parsed reply envelope and the arena that holds it.
class Reply {
public:
    static std::optional<Reply> parse(std::string_view text);
    const json::Value &envelope() const { return value_; }
    // `data` when the envelope has a data object, else nullptr.
    const json::Value *data() const { return value_.findObject("data"); }
    bool ok() const { return value_.trueAt("ok"); }
    // The error's message when it is a text.
    std::optional<std::string> errorMessage() const;

private:
    std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
    json::Value value_;
};

// {"id":tag,"action":action[,"params":params]}: params only when it is a non-empty object.
std::string requestEnvelope(std::string_view tag, std::string_view action, const json::Value &params);

// Params of text members, in order.
using TextParams = std::vector<std::pair<std::string_view, std::string_view>>;
json::Value textParams(Arena &arena, const TextParams &members);

std::optional<Reply> bridgeRequest(TovraClient &client, const std::string &appId, std::string_view tag,
                                   std::string_view action, const json::Value &params);
std::optional<Reply> bridgeRequest(TovraClient &client, const std::string &appId, std::string_view tag,
                                   std::string_view action, const TextParams &params = {});
// Through the verb dispatcher (runtime verbs such as "scheduler.run_app").
std::optional<Reply> verbRequest(TovraClient &client, std::string_view tag, std::string_view action,
                                 const TextParams &params);

} // namespace tovra::host
