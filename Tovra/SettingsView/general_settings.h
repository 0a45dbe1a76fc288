// What the host settings window's General and Launcher panes show and change, without the
// toolkit: the version label, the data directory the user runtime really uses, the registry
// installs really use, the language choices and the shortcut's clearing.
#pragma once

#include "Tovra/Launcher/hotkey.h"
#include "Tovra/Shell/l10n.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::host {

// "1.2 (45)", or "1.2" when both are the same text; "?" for a missing one.
std::string versionLabel(const std::optional<std::string> &version, const std::optional<std::string> &build);
// The label of this build (the version and build number CMake gave it).
std::string hostVersionLabel();

// TOVRA_DATA_DIR when set and not empty, else ~/.tovra: the rule the user runtime opens with.
std::string shownDataDirectory();

struct RegistryAddress {
    std::string text;
    bool link = false; // an http(s) address, shown as a link
};
// The registry "tovra.install_from_registry" reads: TOVRA_REGISTRY_DIR when set (a directory),
// else TOVRA_REGISTRY, else the core's default service.
RegistryAddress shownRegistryAddress();

// The language picker's entries, in order; the names are shown as they stand.
inline constexpr std::array<std::pair<LocalePreference, std::string_view>, 4> kLanguageChoices = {{
    {LocalePreference::system, "Follow System"},
    {LocalePreference::en, "English"},
    {LocalePreference::zh, "中文"},
    {LocalePreference::ja, "日本語"},
}};
// A pick in the picker: stores and announces only a different value. True when it did.
bool pickLanguage(LocalePreference shown, LocalePreference picked);

// The clear button: both stored numbers go, "tovraHotkeyChanged" follows (which unregisters).
void clearLauncherHotkey(PreferenceStore &store);

} // namespace tovra::host
