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
