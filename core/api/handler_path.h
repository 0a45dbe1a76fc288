// The handler path: a UI handler (an action object or a list of them) run against a
// window's state. Each step's params are evaluated against the window's tree with the row
// scope on top, "scripts." steps call the tovra's script functions, every other step is a
// bridge request through the loop. Answers an envelope without id.
#pragma once

#include "core/api/core.h"

namespace tovra::api {

// Window 0 means the tovra's focused window. Fails only with an evaluation error or
// OutOfMemory; every other failure is an error reply.
Result<std::string> dispatchHandlerInner(Core &core, Arena &arena, uint64_t windowId, std::string_view appId,
                                         std::string_view handlerJson, std::string_view scopeExtraJson);

// The window's whole tree (manifest included) with the members of the extra object on top;
// null when the window has no state tree.
json::Value sessionStateWithExtra(Core &core, Arena &arena, uint64_t windowId, std::string_view scopeExtraJson);

} // namespace tovra::api
