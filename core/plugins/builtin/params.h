// A built-in's params text parsed once as JSON: the value, and whether it was JSON at all.
#pragma once

#include "core/base/arena.h"
#include "core/base/json.h"

#include <string_view>

namespace tovra::plugins {

struct ParsedParams {
    Arena arena;
    json::Value value; // null when the text was not JSON
    bool parsed = false;

    explicit ParsedParams(std::string_view text) {
        auto v = json::parse(arena, text);
        parsed = v.has_value();
        if (v)
            value = *v;
    }
    ParsedParams(const ParsedParams &) = delete;
    ParsedParams &operator=(const ParsedParams &) = delete;

    // The string member of an object; none for other values and members.
    const json::Value *string(std::string_view name) const {
        return value.isObject() ? value.findString(name) : nullptr;
    }
};

} // namespace tovra::plugins
