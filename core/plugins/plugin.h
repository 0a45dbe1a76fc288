// The plugin interface every backend implements: the plugin value the registry holds, the
// dispatch function and the host record handed to each call. A dispatch answers a plugin
// reply envelope without id: {"ok":true,"data":...} or {"ok":false,"error":{"code","message"}}.
#pragma once

#include "core/base/error.h"
#include "core/runtime/hooks.h"

#include <string>
#include <string_view>

namespace tovra::plugins {

// Who runs the plugin. Built-ins are compiled in; the other two come from the plugins
// directory and are started and retired by their backend.
enum class PluginKind { Builtin, Wasm, Stdio };

std::string_view kindName(PluginKind kind); // "static", "wasm", "stdio"

// What a call may use of its caller: the calling tovra, the profile, the log and emit
// callbacks of the bridge and the secrets group. Valid for the duration of the call only.
struct PluginHost {
    std::string_view appId;
    std::string_view profile;
    const runtime::PluginCall *call = nullptr;

    // Level 0 debug, 1 info, 2 warning, 3 error.
    void log(int level, std::string_view message) const {
        if (call && call->log)
            call->log(level, message);
    }
    // The calling tovra's secrets through the host; none without a secrets group.
    const runtime::SecretHooks *secrets() const { return call ? call->secrets : nullptr; }
    // Whether the calling tovra holds a permission; a call made without a tovra (the core's
    // own) holds every one.
    bool grants(std::string_view permission) const { return !call || !call->grants || call->grants(permission); }
    void emit(std::string_view name, std::string_view payload, std::string_view source) const {
        if (call && call->emit)
            call->emit(name, payload, source);
    }
};

// ctx: the backend's state; action: the text after the namespace's dot; params: JSON text
// ("null" without params). Runs under the entry's lock, on the caller's thread.
using DispatchFn = Result<std::string> (*)(void *ctx, std::string_view action, std::string_view paramsJson,
                                           const PluginHost &host);

// One registered plugin version. The registry owns the texts; ctx belongs to the backend
// (for built-ins, to the built-in registration) and is released by retiring the value.
struct Plugin {
    std::string ns;
    std::string manifestJson; // the whole document, {"manifest":{...}}
    void *ctx = nullptr;
    DispatchFn dispatch = nullptr;
    bool devLink = false;
    PluginKind kind = PluginKind::Builtin;
};

} // namespace tovra::plugins
