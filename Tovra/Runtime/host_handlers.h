// The host verbs a runtime invokes ("host.<area>.<verb>"), and the in-process callback that
// hands them over. The host services' verbs are answered in Tovra/Services/service_verbs.
// Verbs whose work belongs to windows or renderers that this build does not have answer
// INTERNAL "not available: <verb>".
#pragma once

#include "core/base/arena.h"
#include "core/base/json.h"

#include <functional>
#include <string>
#include <variant>

namespace tovra::host {

class RuntimeSupervisor;

struct HostError {
    enum class Kind { unknownVerb, internal_, missingParam, notFoundTovra };
    Kind kind;
    std::string text; // the verb for unknownVerb, the message for internal_ and notFoundTovra
};

// Success data lives in the arena given to dispatch.
using HostResult = std::variant<json::Value, HostError>;

namespace HostHandlers {
// A verb answered by a part of the host that the runtime layer does not know (the windows,
// the tray): registered once at start, called on the invoking core thread.
using VerbHandler = std::function<HostResult(Arena &arena, const json::Value &params, const std::string &scope)>;
void registerVerb(const std::string &verb, VerbHandler handler);
HostResult dispatch(Arena &arena, const std::string &verb, const json::Value &params, const std::string &scope,
                    RuntimeSupervisor &supervisor);
HostResult dispatch(Arena &arena, const std::string &verb, const json::Value &params, const std::string &scope);
// The reply object's compact JSON: {"ok":true,"data":...} or {"ok":false,"error":{...}}.
std::string replyText(const HostResult &result);
// Params as JSON text (anything but an object is taken as {}), dispatched, as reply text.
std::string answer(const std::string &verb, const char *paramsJson, const std::string &scope,
                   RuntimeSupervisor &supervisor);
} // namespace HostHandlers

// The context of localHostInvoke: the runtime's scope, kept alive by its owner for as long as
// the core may call back.
struct HostInvokeScope {
    std::string scope;
    RuntimeSupervisor *supervisor = nullptr; // nullptr: the shared one
};

// The HostInvokeFn of every core in this process; ctx is a HostInvokeScope or NULL ("default").
extern "C" char *localHostInvoke(void *ctx, const char *verb, const char *paramsJson);

} // namespace tovra::host
