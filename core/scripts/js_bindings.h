// The global environment of every script context: the natives, the prelude, process.env and
// tovra.plugins. Natives throw a TypeError with a fixed message on misuse.
#pragma once

#include "core/scripts/js_runtime.h"
#include "core/scripts/script_host.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovra::scripts {

// The reply a bridge call naming a tovra other than the calling one gets instead of a run.
inline constexpr std::string_view kForeignAppReply =
    R"({"id":"js","ok":false,"error":{"code":"PERMISSION_DENIED","message":"app_id is not the calling tovra"}})";

// Attaches the host (which must outlive the context) and installs everything, in order.
// Eval when the prelude or the plugin table throws; ScriptTimeout past the time limit.
Status installBindings(ScriptHost &host, JsRuntime &rt);
// The same in two steps. The first needs no host (the natives and process.env find theirs
// when called), so a context can have it before its call is known: the natives, the prelude,
// process.env and tovra.plugins without its plugin list. It answers the plugin table's maker,
// reachable from the global object until a script runs.
struct HostFreeBindings {
    JSObjectRef pluginTable = nullptr;
};
Result<HostFreeBindings> installHostFreeBindings(JsRuntime &rt);
// Then, before any script runs in the context: the host, and the plugin list taken now.
void bindHost(ScriptHost &host, JsRuntime &rt, const HostFreeBindings &prepared);

// The text that fills tovra.plugins: per plugin whose manifest has an `actions` array, one
// function per named action. Manifests that are not such JSON objects are skipped.
std::string pluginTableScript(const std::vector<PluginManifest> &plugins);
// The table itself as an object literal: `{ns: {action: fn, ...}, ...}`.
std::string pluginTableLiteral(const std::vector<PluginManifest> &plugins);

} // namespace tovra::scripts
