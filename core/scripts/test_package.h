// Test helpers of the script layer, shared with the verbs' tests: a package whose manifest
// carries a module, and the check of a reply against a whole text or its beginning.
#pragma once

#include "core/base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tovra::scripts::testing {

// A package of the tovra `id` with `module` as scripts.js ("" leaves scripts out).
inline std::string packageWithModule(std::string_view id, std::string_view module, std::string_view state = "{}") {
    std::string p = R"({"manifest":{"id":")" + std::string(id) + R"(","version":"1.0.0","name":"T","state":)" +
                    std::string(state);
    if (!module.empty()) {
        p += R"(,"scripts":{"js":)";
        json::appendQuoted(p, module);
        p += "}";
    }
    p += R"(},"ui":{"type":"Page"}})";
    return p;
}

// A want that ends in "}" is the whole reply; any other is its beginning (messages with a
// stack end in the engine's own trace).
inline void expectReply(std::string_view got, std::string_view want, std::string_view what) {
    if (want.ends_with("}"))
        EXPECT_EQ(got, want) << what;
    else
        EXPECT_TRUE(got.starts_with(want)) << what << " -> " << got;
}

} // namespace tovra::scripts::testing

#include "core/base/io.h"
#include "core/scripts/js_bindings.h"

namespace tovra::scripts::testing {

// A context with the bindings over the host's real I/O and environment. eval answers the
// JSON of `output`, or "threw <the string form of what the code threw>" as a JSON string.
struct ScriptRun {
    Io io;
    EnvMap env = buildEnvMap();
    ScriptHost host;
    std::unique_ptr<JsRuntime> rt;
    ScriptRun() {
        host.io = &io;
        host.env = &env;
        rt = std::move(*JsRuntime::create());
        EXPECT_TRUE(installBindings(host, *rt));
    }
    std::string eval(std::string_view code, std::string_view onThrow = "'threw ' + String(e)") {
        std::string wrapped =
            "try {\n" + std::string(code) + "\n} catch (e) { output = " + std::string(onThrow) + "; }";
        std::string message;
        auto r = rt->evalToJson(wrapped, std::nullopt, "script.js", message);
        return r ? *r : "FAILED " + message;
    }
};

} // namespace tovra::scripts::testing
