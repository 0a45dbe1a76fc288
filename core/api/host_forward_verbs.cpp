// The socket verbs that pass a client's request on to the host verb of the same name with
// the prefix "host." (window control and development runtimes). The host checks its own params.
#include "core/api/dispatcher.h"

#include <cstdlib>
#include <cstring>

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

bool testReachEnabled() {
    const char *v = std::getenv("TOVRA_TEST_REACH");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Taps and fills of the host's own controls exist for tests alone: without the variable the
// verbs are unknown, so no local client can press what the user sees.
Result<std::string> verbForwardTestReach(VerbCall &call) {
    if (!testReachEnabled())
        return errorEnvelope(call.id, "UNKNOWN_VERB", "unknown verb: " + std::string(call.action));
    return verbForwardToHost(call);
}

} // namespace tovra::api
