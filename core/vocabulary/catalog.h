// The fixed catalogues that validators, the scheduler and the renderers share with the
// runtime. Every comparison is byte for byte.
#pragma once

#include "core/base/every_ms.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovra::vocabulary {

// A job interval in milliseconds: an integer as it is, a float truncated toward zero, or a
// string of ASCII digits with an optional unit "ms", "s", "m", "h" or "d". None for anything
// else, including numbers outside signed 64-bit.
using ::tovra::spec::everyMs; // one parser of `every`, shared with the storage provider

bool isValidRenderer(std::string_view r); // "auto", "web", "native"

std::span<const std::string_view> categories();
std::span<const std::string_view> jobWhile();
std::span<const std::string_view> settingsFieldTypes();
std::span<const std::string_view> collectionStorage();
std::span<const std::string_view> collectionFieldTypes();
std::span<const std::string_view> backendKinds();
std::span<const std::string_view> stdioCapabilities();
std::span<const std::string_view> backendTargets();

bool contains(std::span<const std::string_view> list, std::string_view s);

// The string table of a manifest for a locale: strings[locale] when it is an object, else
// the one under default_locale ("en" when absent or not a string), else the one under "en";
// null when none is an object.
const json::Value *localizedStrings(const json::Value &manifest, std::string_view locale);

// One default prop of a component type.
struct PropDefault {
    std::string_view prop;
    enum class Kind : uint8_t { Bool, Int, String } kind;
    bool b = false;
    int64_t i = 0;
    std::string_view s;
};

// The defaults of a node type, empty for a type without any.
std::span<const PropDefault> componentDefaults(std::string_view type);

} // namespace tovra::vocabulary
