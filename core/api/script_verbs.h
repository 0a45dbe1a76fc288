// The script verbs (scripts.invoke, script.eval), the handler path's "scripts.<fn>" steps and
// the script host that this handle's callers build for the script layer.
#pragma once

#include "core/api/dispatcher.h"
#include "core/scripts/script_host.h"

namespace tovra::api {

// The host of a script call made for this handle: its I/O and environment, its runtime, and
// with `viaLoop` the loop adapter for bridge calls (without it they run in the runtime on the
// calling thread). The host borrows the handle.
scripts::ScriptHost scriptHostFor(Core &core, bool viaLoop);

// One exported function of a loaded tovra, with bridge calls through the loop. The script
// result envelope without id, or SCRIPT_ERROR with the error name when the call gave one.
std::string runScriptFunction(Core &core, uint64_t windowId, std::string_view appId, std::string_view fn,
                              std::string_view argsJson, std::string_view scopeJson,
                              std::optional<int64_t> nowOverride = std::nullopt);

Result<std::string> verbScriptsInvoke(VerbCall &); // scripts.invoke
Result<std::string> verbScriptEval(VerbCall &);    // script.eval
Result<std::string> verbScriptsBgSimulate(VerbCall &); // scripts.bg_simulate

} // namespace tovra::api
