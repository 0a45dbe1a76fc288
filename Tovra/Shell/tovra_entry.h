// The host's summary of one installed tovra, decoded from an element of "tovra.list".
#pragma once

#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

enum class WindowStyle { phone, desktop, tray };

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

    // The name in the interface language (or `locale`), falling back to `name`.
    std::string displayName(std::optional<std::string_view> locale = std::nullopt) const;
    // A "Tray" UI root makes a tray tovra whatever `window_style` says.
    WindowStyle style() const;
    struct Size {
        double width = 0, height = 0;
        bool operator==(const Size &) const = default;
    };
    // The style's base size with `window_width` and `window_height` each replacing its axis.
    Size preferredSize() const;
};

} // namespace tovra::host
