// The registry's two index files as the store reads them (tovras/index.json, plugins/index.json)
// and the values derived from an entry: its display name and description, the screenshots to
// show here and the search match. Records are plain values, decoded on any thread; a bad
// element fails the whole file. The derived values read the interface language (L10n).
#pragma once

#include "Tovra/Shell/l10n.h"
#include "core/base/json.h"
#include "core/base/json_pull.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovra::store {

using host::I18nValue;

struct Screenshot {
    std::string url;
    std::optional<std::string> caption, surface, theme, locale, frame;
    bool operator==(const Screenshot &) const = default;
};

struct AuthorObj {
    std::string name;
    std::optional<std::string> email, url;
    bool operator==(const AuthorObj &) const = default;
};

// A plain name or {name, email?, url?}.
using AuthorValue = std::variant<std::string, AuthorObj>;
inline constexpr std::string_view kAuthorShapeError = "author must be string or {name, email?, url?}";

struct StoreApp {
    std::string id;
    std::optional<I18nValue> name, description;
    std::optional<AuthorValue> author;
    std::optional<std::string> homepage, repository, license, icon, category;
    std::optional<std::vector<std::string>> keywords;
    std::optional<std::vector<Screenshot>> screenshots;
    std::string latest;
    std::optional<std::string> updatedAt;
    std::optional<std::vector<std::string>> platforms;

    // Entries are identified by their id alone.
    bool operator==(const StoreApp &other) const { return id == other.id; }

    // The name in the interface language (or `language`, for a pass that reads it once), the
    // id without a name.
    std::string displayName(std::optional<std::string_view> language = std::nullopt) const;
    // The description in the interface language; none when absent or empty.
    std::optional<std::string> displayDescription(std::optional<std::string_view> language = std::nullopt) const;
    // The category key: the category, "other" without one.
    std::string categoryKey() const { return category.value_or("other"); }
    // The screenshots for this host (no surface or "macos"), the appearance (dark or light) and
    // one language (`language`, else "en", else the first given), each filter skipped when it
    // would leave none.
    std::vector<Screenshot> storeScreenshots(bool dark, std::string_view language) const;
    // Whether the query (lower-cased, not trimmed) is in the lower-cased display name,
    // description, a keyword or the id; the empty query matches everything.
    bool matches(std::string_view query) const;
};

struct IndexJson {
    std::vector<StoreApp> tovras;
    std::optional<std::string> generatedAt;
};

struct PEntry {
    std::string id;
    std::string latest;
};

struct PIndex {
    std::vector<PEntry> plugins;
};

// Each fails with a description naming the member ("tovras[3].latest: missing").
std::expected<AuthorValue, std::string> decodeAuthor(const json::Value &v);
std::expected<Screenshot, std::string> decodeScreenshot(const json::Value &v);
std::expected<StoreApp, std::string> decodeStoreApp(const json::Value &v);
std::expected<IndexJson, std::string> decodeIndex(const json::Value &v);
std::expected<PIndex, std::string> decodePluginIndex(const json::Value &v);
// The catalogue read in one pass from a pull reader at its value, without a document tree: the
// entries are decoded in place at the end of `entries` in the registry's order (room reserved
// beforehand saves moving them), and the rest of the value is checked. A failure gives decodeIndex's
// description (the entries added are then to be dropped); what the reader says only counts once
// the caller has finished it.
std::expected<void, std::string> decodeIndexEntries(json::PullReader &in, std::vector<StoreApp> &entries);
// From text, with the reader's depth and size limits.
std::expected<IndexJson, std::string> decodeIndexJson(std::string_view text);
std::expected<PIndex, std::string> decodePluginIndexJson(std::string_view text);

// The lower-cased texts `matches` searches, made once per entry and language so that each
// keystroke folds only the query.
struct SearchTexts {
    std::vector<std::string> texts; // display name, description, keywords, id

    static SearchTexts of(const StoreApp &app, std::optional<std::string_view> language = std::nullopt);
    // `foldedQuery` is foldForSearch of the query.
    bool contains(std::string_view foldedQuery) const;
};

} // namespace tovra::store
