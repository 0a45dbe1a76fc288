// A tovra's scripts.js is written as a module but runs as a plain global script: imports
// are dropped and every export lands in one global object, __tovra_scripts_default, where
// the call body looks functions up by name. The rewrite is a pass over lines with fixed
// prefixes, not a parse: what it does not recognise it copies, and the engine reports it.
#pragma once

#include <string>
#include <string_view>

namespace tovra::scripts {

// The object every rewritten module ends by making sure of.
inline constexpr std::string_view kDefaultObjectFallback =
    "if (!globalThis.__tovra_scripts_default || typeof globalThis.__tovra_scripts_default !== 'object') {\n"
    "  globalThis.__tovra_scripts_default = {};\n"
    "}\n";

// The module text as a global script: one output line per input line (every piece between
// line feeds, the last one included), then the fallback and one assignment per export.
std::string rewriteExportDefault(std::string_view module);

// Appends text as a double-quoted literal: tab, line feed, carriage return, quote and
// backslash escaped, every other byte copied.
void writeJsStringLit(std::string &out, std::string_view text);

} // namespace tovra::scripts
