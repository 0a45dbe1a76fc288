// The host's interface language: the chosen preference, the host's own texts from the
// per-language tables, the choice among a manifest's language variants, the push of the
// language to a runtime and the process language that the toolkit's own texts follow.
// Every read goes to the environment and the stored settings; nothing is cached but the
// tables. Callable from any thread once configured; the write of `current` and its
// notification happen on the main thread.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "core/base/json.h"

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovra::host {

enum class LocalePreference { system, en, zh, ja };
inline constexpr std::array<LocalePreference, 4> kLocalePreferences = {LocalePreference::system, LocalePreference::en,
                                                                       LocalePreference::zh, LocalePreference::ja};
std::string_view rawValue(LocalePreference p);
// Exactly one of the four raw values (case-sensitive); anything else is no preference.
std::optional<LocalePreference> localePreferenceFromRaw(std::string_view raw);

// A text that may come in several languages: one text, or language code (and "default") →
// text, in the order the JSON object gave them.
class I18nValue {
public:
    using Map = std::vector<std::pair<std::string, std::string>>;
    static constexpr std::string_view kShapeError = "expected string or {default, <lang>, ...} dict";

    I18nValue() = default; // neither: encodes as null
    explicit I18nValue(std::string text) : raw_(std::move(text)) {}
    explicit I18nValue(Map map) : raw_(std::move(map)) {}

    // A string or an object whose every member is a string; the error is kShapeError.
    static std::expected<I18nValue, std::string> decode(const json::Value &v);
    static std::expected<I18nValue, std::string> decodeJson(std::string_view text);
    std::string encode() const;

    const std::variant<std::monostate, std::string, Map> &raw() const { return raw_; }
    // Maps compare as dictionaries: the order of their entries does not matter.
    bool operator==(const I18nValue &other) const;
    size_t hash() const;

private:
    std::variant<std::monostate, std::string, Map> raw_;
};

// What the localisation reads and writes outside itself. The program fills it from the
// process environment, its settings file and the toolkit; tests fill it by hand.
struct L10nPlatform {
    std::function<std::optional<std::string>()> environmentLocale; // TOVRA_LOCALE, none when unset
    std::function<std::optional<std::string>()> storedPreference;  // setting "preferredLocale"
    std::function<void(const std::string &)> storePreference;
    std::function<std::string()> systemLanguage; // code of the current locale ("fr"), "" for none
    // The process language list the toolkit's own texts follow; empty: the system's.
    std::function<void(const std::vector<std::string> &)> setProcessLanguages;
    // Where the tables are: <tablesDir>/<lang>.lproj/Localizable.json, a JSON object of texts.
    std::string tablesDir;
};

class L10n {
public:
    static constexpr size_t kMaxTableBytes = size_t(1) << 20;
    static constexpr std::string_view kPreferenceKey = "preferredLocale";

    // Once at start, before other threads call in; tests call it again between cases. Unset
    // members fall back to the process environment (TOVRA_LOCALE, LC_ALL, LC_MESSAGES, LANG)
    // and to no stored preference and no tables.
    static void configure(L10nPlatform platform);

    static LocalePreference current();
    // Stores the choice, syncs the process language and posts "tovraLocaleChanged". An
    // environment override keeps winning on reads.
    static void setCurrent(LocalePreference p);
    // The language code to use: the system's code for `system` ("en" when it has none).
    static std::string effective(LocalePreference p);
    static std::string effectiveLanguage() { return effective(current()); }

    // The host's text for a key (the English text itself); never fails.
    static std::string t(std::string_view key);
    // From absent, a text or a map of texts: the text to show for `locale` (none or "": the
    // interface language).
    static std::string resolve(const json::Value *value, std::string_view fallback,
                               std::optional<std::string_view> locale = std::nullopt);
    static std::string resolve(const I18nValue &value, std::string_view fallback,
                               std::optional<std::string_view> locale = std::nullopt);
    // Tells the runtime the effective language on a worker thread; returns at once. The
    // reply is not read. Nothing happens without a client.
    static void pushLocale(std::shared_ptr<TovraClient> client);
    static void syncProcessLanguage();
};

} // namespace tovra::host
