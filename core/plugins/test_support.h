// Shared by the plugin host's tests: manifest texts and a plugin whose dispatch names the
// value it reached.
#pragma once

#include "core/plugins/registry.h"

#include <optional>
#include <string>

namespace tovra::plugins::testing {

// {"manifest":{"namespace":ns[,"version":version]}}; the registry's own checks only.
inline std::string doc(std::string_view ns, std::string_view version = {}) {
    std::string s = R"({"manifest":{"namespace":")" + std::string(ns) + "\"";
    if (!version.empty())
        s += R"(,"version":")" + std::string(version) + "\"";
    return s + "}}";
}

// ctx points at a label; dispatch answers {"ok":true,"data":"<label>"}.
inline Result<std::string> echoLabel(void *ctx, std::string_view, std::string_view, const PluginHost &) {
    return "{\"ok\":true,\"data\":\"" + *static_cast<std::string *>(ctx) + "\"}";
}

inline Plugin labelled(std::string_view ns, std::string_view version, std::string *label, bool devLink = false,
                       PluginKind kind = PluginKind::Wasm) {
    return Plugin{std::string(ns), doc(ns, version), label, echoLabel, devLink, kind};
}

// The error of a result, none on success.
template <class R> std::optional<Error> errorOf(const R &r) {
    return r ? std::nullopt : std::optional<Error>(r.error());
}

inline Result<std::string> call(Registry &r, std::string_view ns, std::string_view version = {}) {
    runtime::PluginCall c{"app", "default", ns, version, "act", "null"};
    return r.dispatch(c);
}

} // namespace tovra::plugins::testing
