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

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace tovra::plugins::testing {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/tovra-plugins-XXXXXX";
        path = std::filesystem::canonical(::mkdtemp(tmpl));
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

inline void writeFile(const std::filesystem::path &p, std::string_view text, bool exec = false) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (exec)
        ::chmod(p.c_str(), 0755);
}

// A whole plugin manifest document that the package validator accepts.
inline std::string wholeManifest(std::string_view ns, std::string_view version, std::string_view kind = "wasm") {
    std::string backend = R"({"kind":")" + std::string(kind) + R"(","path":"dist")";
    if (kind == "stdio")
        backend += R"(,"capabilities":[])";
    backend += "}";
    return R"({"manifest":{"id":")" + std::string(ns) + R"(","name":"P","version":")" + std::string(version) +
           R"(","plugin":true,"namespace":")" + std::string(ns) +
           R"(","actions":[{"name":"act","params":[],"result":[]}],"backend":)" + backend + "}}";
}

inline constexpr std::string_view kWasmMagic{"\0asm", 4};

// "<plugins>/<name>/<version>/" with its manifest and, for WebAssembly, "dist/<name>.wasm".
inline std::filesystem::path writePackage(const std::filesystem::path &plugins, std::string_view name,
                                          std::string_view version, std::string_view manifest) {
    auto dir = plugins / std::string(name) / std::string(version);
    writeFile(dir / "tplugin.json", manifest);
    writeFile(dir / "dist" / (std::string(name) + ".wasm"), kWasmMagic);
    return dir;
}

// Standard error while `body` runs.
template <class F> std::string stderrOf(F &&body) {
    ::testing::internal::CaptureStderr();
    body();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace tovra::plugins::testing
