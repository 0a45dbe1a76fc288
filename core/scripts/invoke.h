// The script call: one exported function of a loaded tovra's scripts.js, run in a fresh
// engine context with the caller's arguments and a `ctx` over the caller's scope. Runs on
// the calling thread; the bridge calls of the script go through the host.
//
// The result is the script result envelope, {"ok":true,"data":{"result":...}} ("data":{}
// when the function returns nothing, "data":null when its promise never settles) or
// {"ok":false,"error":{"code":"SCRIPT_ERROR","message":...}} when the module or the call
// failed inside the engine; or an error name: NotFoundTovra, NotFoundScripts, BadJson
// (arguments or scope not JSON), EvalFailed, ScriptTimeout.
#pragma once

#include "core/base/error.h"
#include "core/scripts/script_host.h"

#include <string>
#include <string_view>

namespace tovra::runtime {
class Runtime;
struct AppRecord;
}

namespace tovra::scripts {

// Looks the tovra up among the loaded ones and holds its record for the whole call.
// Empty arguments or scope stand for "{}".
Result<std::string> invoke(const ScriptEnv &env, runtime::Runtime &rt, std::string_view appId, std::string_view fn,
                           std::string_view argsJson, std::string_view scopeJson);

// The same for a record the caller holds.
Result<std::string> invokeRecord(const ScriptEnv &env, const runtime::AppRecord &record, std::string_view fn,
                                 std::string_view argsJson, std::string_view scopeJson);

// {"ok":false,"error":{"code":"SCRIPT_ERROR","message":"<message>"}}
std::string formatError(std::string_view message);

// The script that calls the function: the inputs as constants, `ctx`, the lookup and the call.
std::string callBody(std::string_view appId, std::string_view fn, std::string_view argsJson,
                     std::string_view scopeJson, uint64_t windowId, std::optional<int64_t> nowOverride);

} // namespace tovra::scripts
