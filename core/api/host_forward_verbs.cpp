// The socket verbs that pass a client's request on to the host verb of the same name with
// the prefix "host." (window control and development runtimes). The host checks its own params.
#include "core/api/dispatcher.h"

namespace tovra::api {

Result<std::string> verbForwardToHost(VerbCall &call) {
    if (!call.core.hostHook.present())
        return errorEnvelope(call.id, "NO_CALLBACK", "no host-invoke callback");
    std::string verb = "host." + std::string(call.action);
    auto reply = call.core.hostHook.invoke(verb, json::toString(call.params));
    if (!reply)
        return errorEnvelope(call.id, "INTERNAL", "host call failed: " + verb);
    return rewrapEnvelope(call.id, *reply);
}

} // namespace tovra::api
