// What every script evaluation borrows from its caller: the services its natives use. The
// caller owns the host and keeps it alive for the whole evaluation; the engine context
// carries a pointer to it.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/io.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::runtime {
class Runtime;
}

namespace tovra::scripts {

// Runs a bridge request envelope for a tovra and window and answers the reply envelope.
using BridgeFn = std::function<Result<std::string>(Arena &arena, uint64_t windowId, std::string_view appId,
                                                   std::string_view request)>;

struct PluginManifest {
    std::string ns;
    std::string manifestText; // the plugin's manifest document, {"manifest":{"actions":[...]}}
};

struct ScriptHost {
    Io *io = nullptr;
    const EnvMap *env = nullptr; // process.env and the children's environment
    // Direct bridge calls when there is no adapter; may be null (then every call fails).
    runtime::Runtime *runtime = nullptr;
    // When set, every bridge request of the script goes through it (the message loop).
    BridgeFn bridgeAdapter;
    uint64_t windowId = 0; // the window bridge requests are made for; 0 = none
    // The tovra whose code runs; a bridge call naming another is refused. "" (script.eval):
    // any app id is taken as given.
    std::string callingApp;
    // The registered plugins (the highest version of each namespace), in registry order,
    // for tovra.plugins; unset: none.
    std::function<std::vector<PluginManifest>()> pluginManifests;
};

// The first argument of a script call.
struct ScriptEnv {
    ScriptHost *host = nullptr;
    uint64_t windowId = 0;
    std::optional<int64_t> nowOverride; // what ctx.now() answers instead of the clock
};

} // namespace tovra::scripts
