#include "core/plugins/plugin.h"

namespace tovra::plugins {

std::string_view kindName(PluginKind kind) {
    switch (kind) {
    case PluginKind::Builtin:
        return "static";
    case PluginKind::Wasm:
        return "wasm";
    case PluginKind::Stdio:
        return "stdio";
    }
    return "static";
}

} // namespace tovra::plugins
