#include "core/vocabulary/catalog.h"

#include <array>
#include <cmath>

namespace tovra::vocabulary {

namespace {

constexpr std::array<std::string_view, 9> kCategories{"productivity", "developer-tools", "utilities", "data", "media",
                                                      "social",       "education",       "system",    "other"};
constexpr std::array<std::string_view, 3> kJobWhile{"always", "window_open", "visible"};
constexpr std::array<std::string_view, 9> kSettingsFieldTypes{"text",   "textarea", "number", "bool",  "select",
                                                              "secret", "oauth",    "color",  "slider"};
constexpr std::array<std::string_view, 2> kCollectionStorage{"persistent", "memory"};
constexpr std::array<std::string_view, 7> kCollectionFieldTypes{"string", "number", "integer", "boolean",
                                                                "array",  "object", "date"};
constexpr std::array<std::string_view, 3> kBackendKinds{"static", "wasm", "stdio"};
constexpr std::array<std::string_view, 14> kStdioCapabilities{
    "fs:read:any", "fs:write:any", "fs:read:/proc", "fs:read:/sys", "fs:read:/dev",  "net:tcp:out",   "net:tcp:in",
    "net:udp",     "net:none",     "exec:fork",     "exec:none",    "device:camera", "device:microphone", "device:location"};
constexpr std::array<std::string_view, 6> kBackendTargets{"darwin-arm64",   "darwin-x86_64", "darwin-universal",
                                                          "windows-x86_64", "linux-x86_64",  "linux-arm64"};

using K = PropDefault::Kind;
constexpr PropDefault str(std::string_view p, std::string_view s) { return {p, K::String, false, 0, s}; }
constexpr PropDefault num(std::string_view p, int64_t i) { return {p, K::Int, false, i, {}}; }
constexpr PropDefault flag(std::string_view p, bool b) { return {p, K::Bool, b, 0, {}}; }

constexpr PropDefault kPage[] = {flag("dismissable", true)};
constexpr PropDefault kGrid[] = {num("cols", 2)};
constexpr PropDefault kTabs[] = {str("position", "top")};
constexpr PropDefault kText[] = {str("color", "default"), str("size", "md")};
constexpr PropDefault kHeading[] = {num("level", 2), str("color", "default")};
constexpr PropDefault kIcon[] = {str("size", "md")};
constexpr PropDefault kColumn[] = {str("align", "left")};
constexpr PropDefault kProgress[] = {num("value", 0), num("max", 100), str("color", "primary"), str("size", "md")};
constexpr PropDefault kMeter[] = {num("value", 0), num("min", 0), num("max", 100), str("color", "primary"),
                                  str("size", "md")};
constexpr PropDefault kBadge[] = {str("color", "default"), str("size", "md")};
constexpr PropDefault kAlert[] = {str("color", "default")};
constexpr PropDefault kImage[] = {str("fit", "cover")};
constexpr PropDefault kAvatar[] = {str("shape", "circle"), str("size", "md"), str("color", "default")};
constexpr PropDefault kSkeleton[] = {str("shape", "rect"), str("size", "md"), num("lines", 1)};
constexpr PropDefault kButton[] = {str("color", "default"), str("variant", "solid")};
constexpr PropDefault kInput[] = {str("type", "text")};
constexpr PropDefault kSelect[] = {str("size", "md"), str("optionValue", "id"), str("optionLabel", "label")};
constexpr PropDefault kNumberField[] = {num("step", 1)};
constexpr PropDefault kDatePicker[] = {str("mode", "date")};
constexpr PropDefault kSlider[] = {num("min", 0), num("max", 100), num("step", 1)};
constexpr PropDefault kRadioGroup[] = {str("orientation", "vertical")};
constexpr PropDefault kModal[] = {flag("dismissable", true), str("confirmLabel", "Confirm"), str("cancelLabel", "Cancel"),
                                  str("color", "primary")};
constexpr PropDefault kDrawer[] = {str("side", "right"), flag("dismissable", true)};
constexpr PropDefault kMenu[] = {str("size", "md")};
constexpr PropDefault kChart[] = {str("kind", "line"), str("xFormat", "raw")};

struct TypeDefaults {
    std::string_view type;
    std::span<const PropDefault> defaults;
};

constexpr TypeDefaults kDefaults[] = {
    {"Page", kPage},         {"Grid", kGrid},         {"Tabs", kTabs},         {"Text", kText},
    {"Heading", kHeading},   {"Icon", kIcon},         {"Column", kColumn},     {"Progress", kProgress},
    {"Meter", kMeter},       {"Badge", kBadge},       {"Tag", kBadge},         {"Alert", kAlert},
    {"Image", kImage},       {"Avatar", kAvatar},     {"Skeleton", kSkeleton}, {"Button", kButton},
    {"Input", kInput},       {"Select", kSelect},     {"Combobox", kSelect},   {"NumberField", kNumberField},
    {"DatePicker", kDatePicker}, {"Slider", kSlider}, {"RadioGroup", kRadioGroup}, {"Modal", kModal},
    {"Drawer", kDrawer},     {"Menu", kMenu},         {"Chart", kChart},
};

} // namespace

bool isValidRenderer(std::string_view r) { return r == "auto" || r == "web" || r == "native"; }

std::span<const std::string_view> categories() { return kCategories; }
std::span<const std::string_view> jobWhile() { return kJobWhile; }
std::span<const std::string_view> settingsFieldTypes() { return kSettingsFieldTypes; }
std::span<const std::string_view> collectionStorage() { return kCollectionStorage; }
std::span<const std::string_view> collectionFieldTypes() { return kCollectionFieldTypes; }
std::span<const std::string_view> backendKinds() { return kBackendKinds; }
std::span<const std::string_view> stdioCapabilities() { return kStdioCapabilities; }
std::span<const std::string_view> backendTargets() { return kBackendTargets; }

bool contains(std::span<const std::string_view> list, std::string_view s) {
    for (std::string_view e : list)
        if (e == s)
            return true;
    return false;
}

const json::Value *localizedStrings(const json::Value &manifest, std::string_view locale) {
    const json::Value *strings = manifest.findObject("strings");
    if (strings == nullptr)
        return nullptr;
    if (const json::Value *t = strings->findObject(locale))
        return t;
    if (const json::Value *t = strings->findObject(manifest.stringOr("default_locale", "en")))
        return t;
    return strings->findObject("en");
}

std::span<const PropDefault> componentDefaults(std::string_view type) {
    for (const TypeDefaults &t : kDefaults)
        if (t.type == type)
            return t.defaults;
    return {};
}

} // namespace tovra::vocabulary
