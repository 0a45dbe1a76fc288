// The host's summary of one installed tovra, decoded from an element of "tovra.list".
#pragma once

#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

struct TovraEntry {
    struct PluginRequire {
        std::string plugin;
        std::optional<std::string> version;
        bool operator==(const PluginRequire &) const = default;
    };
    std::string id;
    std::string name;
    std::optional<std::string> nameI18nJson; // kept as JSON text: a string or a locale map
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> descriptionI18nJson;
    std::optional<int64_t> windowWidth;
    std::optional<int64_t> windowHeight;
    std::optional<std::string> windowStyle;
    std::optional<bool> windowResizable;
    std::optional<bool> hasSettings;
    std::optional<std::string> uiType;
    std::optional<std::string> renderer;
    std::optional<std::vector<PluginRequire>> requires_;

    bool operator==(const TovraEntry &) const = default;

    // nullopt when a required member is missing or any member has the wrong type.
    static std::optional<TovraEntry> decode(const json::Value &v);
};

} // namespace tovra::host
