// Helpers the C-interface tests share.
#pragma once

#include "core/tovra.h"

#include <cstdlib>
#include <string>

namespace tovra::api::test_support {

// A fresh directory under /tmp; the test removes it.
inline std::string tempDir(const char *prefix = "tovra-test") {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    char *d = mkdtemp(tmpl.data());
    return d ? std::string(d) : std::string();
}

// Takes ownership of a text the core returned; "<null>" for NULL.
inline std::string take(char *text) {
    if (text == nullptr)
        return "<null>";
    std::string s(text);
    tovra_free_string(text);
    return s;
}

} // namespace tovra::api::test_support
