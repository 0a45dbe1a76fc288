// A tovra's settings schema as the host reads it: the "settings" and "auth" blocks of its
// manifest, each a list of groups of fields. Reading goes member by member: one of the wrong
// type reads as absent, a field without a string "key" (or no object) and a group that is no
// object are left out, and the rest of the block is read, silently. Texts the user sees are
// resolved to one language while reading. Pure; any thread.
#pragma once

#include "core/base/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

// A localisable text already resolved to one language.
struct LocStr {
    std::string s;
    bool operator==(const LocStr &o) const { return s == o.s; }
};

struct SettingsField {
    struct Opt {
        std::string value;
        std::optional<LocStr> label;
        bool operator==(const Opt &) const = default;
    };
    struct Dep {
        std::string key;
        std::string equals;
        bool operator==(const Dep &) const = default;
    };

    std::string key;
    std::optional<LocStr> label;
    std::optional<std::string> type; // absent: "text"
    std::optional<std::string> placeholder;
    std::optional<LocStr> help;
    std::optional<bool> required;
    std::optional<std::vector<Opt>> options;
    std::optional<std::string> defaultValue; // "default"
    std::optional<double> min, max, step;
    std::optional<std::string> provider, clientId;
    std::optional<std::vector<std::string>> scopes;
    std::optional<std::string> flow, authorizationEndpoint, tokenEndpoint, deviceAuthorizationEndpoint;
    // Read for OAuth providers of the tovra's own, so their account can be fetched.
    std::optional<std::string> userinfoEndpoint;
    std::optional<Dep> disabledWhen;

    const std::string &typeOrText() const;
    // The row's label: the label's text, or the key without one.
    const std::string &labelText() const { return label ? label->s : key; }
    bool isRequired() const { return required.value_or(false); }
};

struct SettingsGroup {
    std::optional<LocStr> title;
    std::optional<LocStr> help;
    std::vector<SettingsField> fields;
};

// A text from a string, or from an object of strings: the language's member (even empty),
// else "default" (even empty), else the first non-empty member; anything else is "".
LocStr decodeLocStr(const json::Value &v, std::string_view language);

// The groups of the block ("settings" or "auth") of a manifest object, for a language code;
// the one-argument form uses the interface language in effect now.
std::vector<SettingsGroup> decodeSettingsGroups(const json::Value &manifest, std::string_view block,
                                                std::string_view language);
std::vector<SettingsGroup> decodeSettingsGroups(const json::Value &manifest, std::string_view block);

// The sheet's groups: those of "auth", then those of "settings", each block read on its own.
std::vector<SettingsGroup> decodeSheetGroups(const json::Value &manifest, std::string_view language);

} // namespace tovra::host
