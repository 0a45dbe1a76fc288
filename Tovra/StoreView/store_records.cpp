#include "Tovra/StoreView/store_records.h"

#include "Tovra/StoreView/store_text.h"

#include <algorithm>

namespace tovra::store {

namespace {

using json::Value;
using Error = std::string;

std::unexpected<Error> fail(std::string_view where, std::string_view what) {
    return std::unexpected(std::string(where) + ": " + std::string(what));
}

// A required string member.
std::expected<std::string, Error> required(const Value &o, std::string_view key) {
    const Value *v = o.find(key);
    if (v == nullptr || v->isNull())
        return fail(key, "missing");
    if (!v->isString())
        return fail(key, "not a string");
    return std::string(v->asString());
}

// An optional string member: absent or null leave it empty, another type fails.
std::expected<std::optional<std::string>, Error> optional(const Value &o, std::string_view key) {
    const Value *v = o.find(key);
    if (v == nullptr || v->isNull())
        return std::optional<std::string>();
    if (!v->isString())
        return fail(key, "not a string");
    return std::optional<std::string>(std::string(v->asString()));
}

template <class T, class F>
std::expected<std::optional<std::vector<T>>, Error> optionalArray(const Value &o, std::string_view key, F decode) {
    const Value *v = o.find(key);
    if (v == nullptr || v->isNull())
        return std::optional<std::vector<T>>();
    if (!v->isArray())
        return fail(key, "not an array");
    std::vector<T> out;
    out.reserve(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
        auto item = decode((*v)[i]);
        if (!item)
            return fail(std::string(key) + "[" + std::to_string(i) + "]", item.error());
        out.push_back(std::move(*item));
    }
    return std::optional<std::vector<T>>(std::move(out));
}

std::expected<std::string, Error> asText(const Value &v) {
    if (!v.isString())
        return std::unexpected(Error("not a string"));
    return std::string(v.asString());
}

std::expected<std::optional<I18nValue>, Error> optionalI18n(const Value &o, std::string_view key) {
    const Value *v = o.find(key);
    if (v == nullptr || v->isNull())
        return std::optional<I18nValue>();
    auto decoded = I18nValue::decode(*v);
    if (!decoded)
        return fail(key, decoded.error());
    return std::optional<I18nValue>(std::move(*decoded));
}

#define TRY_SET(field, expr)                                                                                          \
    do {                                                                                                              \
        auto r_ = (expr);                                                                                             \
        if (!r_)                                                                                                      \
            return std::unexpected(std::move(r_.error()));                                                            \
        field = std::move(*r_);                                                                                       \
    } while (0)

std::expected<AuthorObj, Error> decodeAuthorObj(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("not an object"));
    AuthorObj a;
    TRY_SET(a.name, required(v, "name"));
    TRY_SET(a.email, optional(v, "email"));
    TRY_SET(a.url, optional(v, "url"));
    return a;
}

std::expected<PEntry, Error> decodePEntry(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("not an object"));
    PEntry e;
    TRY_SET(e.id, required(v, "id"));
    TRY_SET(e.latest, required(v, "latest"));
    return e;
}

template <class T, class F> std::expected<T, Error> fromText(std::string_view text, F decode) {
    Arena arena;
    auto v = json::parse(arena, text, {.maxDepth = 64, .maxBytes = size_t(32) << 20, .borrowStrings = true});
    if (!v)
        return std::unexpected(Error("not valid JSON: ") + std::string(errorName(v.error())));
    return decode(*v);
}

} // namespace

std::expected<AuthorValue, std::string> decodeAuthor(const Value &v) {
    if (v.isString())
        return AuthorValue(std::string(v.asString()));
    auto obj = decodeAuthorObj(v);
    if (!obj)
        return std::unexpected(std::string(kAuthorShapeError));
    return AuthorValue(std::move(*obj));
}

std::expected<Screenshot, std::string> decodeScreenshot(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("not an object"));
    Screenshot s;
    TRY_SET(s.url, required(v, "url"));
    TRY_SET(s.caption, optional(v, "caption"));
    TRY_SET(s.surface, optional(v, "surface"));
    TRY_SET(s.theme, optional(v, "theme"));
    TRY_SET(s.locale, optional(v, "locale"));
    TRY_SET(s.frame, optional(v, "frame"));
    return s;
}

std::expected<StoreApp, std::string> decodeStoreApp(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("not an object"));
    StoreApp a;
    TRY_SET(a.id, required(v, "id"));
    TRY_SET(a.name, optionalI18n(v, "name"));
    TRY_SET(a.description, optionalI18n(v, "description"));
    if (const Value *author = v.find("author"); author && !author->isNull()) {
        auto decoded = decodeAuthor(*author);
        if (!decoded)
            return std::unexpected(decoded.error());
        a.author = std::move(*decoded);
    }
    TRY_SET(a.homepage, optional(v, "homepage"));
    TRY_SET(a.repository, optional(v, "repository"));
    TRY_SET(a.license, optional(v, "license"));
    TRY_SET(a.icon, optional(v, "icon"));
    TRY_SET(a.category, optional(v, "category"));
    TRY_SET(a.keywords, optionalArray<std::string>(v, "keywords", asText));
    TRY_SET(a.screenshots, optionalArray<Screenshot>(v, "screenshots", decodeScreenshot));
    TRY_SET(a.latest, required(v, "latest"));
    TRY_SET(a.updatedAt, optional(v, "updated_at"));
    TRY_SET(a.platforms, optionalArray<std::string>(v, "platforms", asText));
    return a;
}

std::expected<IndexJson, std::string> decodeIndex(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("the index is not an object"));
    const Value *list = v.find("tovras");
    if (list == nullptr || list->isNull())
        return fail("tovras", "missing");
    IndexJson index;
    std::optional<std::vector<StoreApp>> apps;
    TRY_SET(apps, optionalArray<StoreApp>(v, "tovras", decodeStoreApp));
    index.tovras = std::move(*apps);
    TRY_SET(index.generatedAt, optional(v, "generated_at"));
    return index;
}

std::expected<PIndex, std::string> decodePluginIndex(const Value &v) {
    if (!v.isObject())
        return std::unexpected(Error("the index is not an object"));
    const Value *list = v.find("plugins");
    if (list == nullptr || list->isNull())
        return fail("plugins", "missing");
    std::optional<std::vector<PEntry>> plugins;
    TRY_SET(plugins, optionalArray<PEntry>(v, "plugins", decodePEntry));
    return PIndex{std::move(*plugins)};
}

std::expected<IndexJson, std::string> decodeIndexJson(std::string_view text) {
    return fromText<IndexJson>(text, decodeIndex);
}

std::expected<PIndex, std::string> decodePluginIndexJson(std::string_view text) {
    return fromText<PIndex>(text, decodePluginIndex);
}

std::string StoreApp::displayName(std::optional<std::string_view> language) const {
    return name ? host::L10n::resolve(*name, id, language) : id;
}

std::optional<std::string> StoreApp::displayDescription(std::optional<std::string_view> language) const {
    if (!description)
        return std::nullopt;
    std::string text = host::L10n::resolve(*description, "", language);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::vector<Screenshot> StoreApp::storeScreenshots(bool dark, std::string_view language) const {
    if (!screenshots)
        return {};
    auto keep = [](const std::vector<Screenshot> &from, auto pred) {
        std::vector<Screenshot> out;
        for (const auto &s : from)
            if (pred(s))
                out.push_back(s);
        return out.empty() ? from : out;
    };
    auto bySurface = keep(*screenshots, [](const Screenshot &s) { return !s.surface || *s.surface == "macos"; });
    std::string_view theme = dark ? "dark" : "light";
    auto byTheme = keep(bySurface, [&](const Screenshot &s) { return !s.theme || *s.theme == theme; });

    std::vector<std::string_view> locales;
    for (const auto &s : byTheme)
        if (s.locale)
            locales.push_back(*s.locale);
    if (locales.empty())
        return byTheme;
    auto has = [&](std::string_view l) { return std::find(locales.begin(), locales.end(), l) != locales.end(); };
    std::string target(has(language) ? language : has("en") ? std::string_view("en") : locales.front());
    std::vector<Screenshot> out;
    for (const auto &s : byTheme)
        if (!s.locale || *s.locale == target)
            out.push_back(s);
    return out;
}

bool StoreApp::matches(std::string_view query) const {
    if (query.empty())
        return true;
    return SearchTexts::of(*this).contains(foldForSearch(query));
}

SearchTexts SearchTexts::of(const StoreApp &app, std::optional<std::string_view> language) {
    SearchTexts s;
    s.texts.push_back(foldForSearch(app.displayName(language)));
    if (auto d = app.displayDescription(language))
        s.texts.push_back(foldForSearch(*d));
    if (app.keywords)
        for (const auto &k : *app.keywords)
            s.texts.push_back(foldForSearch(k));
    s.texts.push_back(foldForSearch(app.id));
    return s;
}

bool SearchTexts::contains(std::string_view foldedQuery) const {
    if (foldedQuery.empty())
        return true;
    for (const auto &t : texts)
        if (t.find(foldedQuery) != std::string::npos)
            return true;
    return false;
}

} // namespace tovra::store
