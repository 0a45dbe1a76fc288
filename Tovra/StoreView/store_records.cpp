#include "Tovra/StoreView/store_records.h"

#include "Tovra/StoreView/store_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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

// ---- one pass over the text ----------------------------------------------------------------
//
// The same rules as the decoders above, in the order the text comes: a record's failure is the
// one of its earliest field in the record's own order (which the tree decoders check first), and
// only the first failing element of a list counts.

using json::PullReader;
using Next = PullReader::Next;

struct FirstFailure {
    int field = INT32_MAX;
    std::string text;
    void note(int f, std::string t) {
        if (f < field) {
            field = f;
            text = std::move(t);
        }
    }
    bool any() const { return field != INT32_MAX; }
};

enum class Got { Text, Null, Other };

// A string member's value; anything else is passed over.
Got textOf(PullReader &in, std::string_view &out) {
    switch (in.peek()) {
    case Next::String: return in.readString(out) ? Got::Text : Got::Other;
    case Next::Null: in.skipValue(); return Got::Null;
    default: in.skipValue(); return Got::Other;
    }
}

void requiredText(PullReader &in, FirstFailure &f, int field, std::string_view key, std::string &out, bool &have) {
    std::string_view v;
    switch (textOf(in, v)) {
    case Got::Text:
        out.assign(v);
        have = true;
        return;
    case Got::Null: f.note(field, std::string(key) + ": missing"); return;
    case Got::Other: f.note(field, std::string(key) + ": not a string"); return;
    }
}

void optionalText(PullReader &in, FirstFailure &f, int field, std::string_view key, std::optional<std::string> &out) {
    std::string_view v;
    switch (textOf(in, v)) {
    case Got::Text: out.emplace(v); return;
    case Got::Null: return;
    case Got::Other: f.note(field, std::string(key) + ": not a string"); return;
    }
}

void optionalI18nText(PullReader &in, FirstFailure &f, int field, std::string_view key, std::optional<I18nValue> &out) {
    auto shape = [&] { f.note(field, std::string(key) + ": " + std::string(I18nValue::kShapeError)); };
    switch (in.peek()) {
    case Next::Null: in.skipValue(); return;
    case Next::String: {
        std::string_view v;
        if (in.readString(v))
            out.emplace(std::string(v));
        return;
    }
    case Next::Object: {
        in.enterObject();
        I18nValue::Map map;
        map.reserve(4);
        bool good = true;
        std::string_view name;
        while (in.nextMember(name)) {
            std::string_view v;
            if (good && in.peek() == Next::String && in.readString(v)) {
                map.emplace_back(std::string(name), std::string(v));
                continue;
            }
            good = false;
            in.skipValue();
        }
        if (good)
            out.emplace(std::move(map));
        else
            shape();
        return;
    }
    default: in.skipValue(); shape(); return;
    }
}

// A list whose items `item` reads (returning its failure, if any); "<key>[i]: ..." for the first
// failing one.
template <class T, class Item>
void optionalList(PullReader &in, FirstFailure &f, int field, std::string_view key, std::optional<std::vector<T>> &out,
                  Item item) {
    switch (in.peek()) {
    case Next::Null: in.skipValue(); return;
    case Next::Array: break;
    default:
        in.skipValue();
        f.note(field, std::string(key) + ": not an array");
        return;
    }
    in.enterArray();
    std::vector<T> list;
    list.reserve(4); // most lists are short: one allocation
    bool good = true;
    for (size_t i = 0; in.nextItem(); ++i) {
        if (!good) {
            in.skipValue();
            continue;
        }
        T value;
        if (auto failure = item(in, value)) {
            good = false;
            f.note(field, std::string(key) + "[" + std::to_string(i) + "]: " + *failure);
            continue;
        }
        list.push_back(std::move(value));
    }
    if (good)
        out = std::move(list);
}

std::optional<std::string> listText(PullReader &in, std::string &out) {
    std::string_view v;
    if (in.peek() == Next::String && in.readString(v)) {
        out.assign(v);
        return std::nullopt;
    }
    in.skipValue();
    return std::string("not a string");
}

std::optional<std::string> screenshotOf(PullReader &in, Screenshot &s) {
    if (in.peek() != Next::Object) {
        in.skipValue();
        return std::string("not an object");
    }
    in.enterObject();
    FirstFailure f;
    bool haveUrl = false;
    std::string_view name;
    while (in.nextMember(name)) {
        if (name == "url")
            requiredText(in, f, 0, name, s.url, haveUrl);
        else if (name == "caption")
            optionalText(in, f, 1, name, s.caption);
        else if (name == "surface")
            optionalText(in, f, 2, name, s.surface);
        else if (name == "theme")
            optionalText(in, f, 3, name, s.theme);
        else if (name == "locale")
            optionalText(in, f, 4, name, s.locale);
        else if (name == "frame")
            optionalText(in, f, 5, name, s.frame);
        else
            in.skipValue();
    }
    if (!haveUrl)
        f.note(0, "url: missing");
    return f.any() ? std::optional<std::string>(std::move(f.text)) : std::nullopt;
}

// Fails with the author's one message whatever is wrong in it.
bool authorOf(PullReader &in, std::optional<AuthorValue> &out) {
    switch (in.peek()) {
    case Next::Null: in.skipValue(); return true;
    case Next::String: {
        std::string_view v;
        if (in.readString(v))
            out.emplace(std::string(v));
        return true;
    }
    case Next::Object: break;
    default: in.skipValue(); return false;
    }
    in.enterObject();
    AuthorObj a;
    FirstFailure f;
    bool haveName = false;
    std::string_view name;
    while (in.nextMember(name)) {
        if (name == "name")
            requiredText(in, f, 0, name, a.name, haveName);
        else if (name == "email")
            optionalText(in, f, 1, name, a.email);
        else if (name == "url")
            optionalText(in, f, 2, name, a.url);
        else
            in.skipValue();
    }
    if (!haveName || f.any())
        return false;
    out.emplace(std::move(a));
    return true;
}

std::optional<std::string> storeAppOf(PullReader &in, StoreApp &a) {
    if (in.peek() != Next::Object) {
        in.skipValue();
        return std::string("not an object");
    }
    in.enterObject();
    FirstFailure f;
    bool haveId = false, haveLatest = false;
    std::string_view name;
    while (in.nextMember(name)) {
        switch (name.size()) {
        case 2:
            if (name == "id") {
                requiredText(in, f, 0, name, a.id, haveId);
                continue;
            }
            break;
        case 4:
            if (name == "name") {
                optionalI18nText(in, f, 1, name, a.name);
                continue;
            }
            if (name == "icon") {
                optionalText(in, f, 7, name, a.icon);
                continue;
            }
            break;
        case 6:
            if (name == "author") {
                if (!authorOf(in, a.author))
                    f.note(3, std::string(kAuthorShapeError));
                continue;
            }
            if (name == "latest") {
                requiredText(in, f, 11, name, a.latest, haveLatest);
                continue;
            }
            break;
        case 7:
            if (name == "license") {
                optionalText(in, f, 6, name, a.license);
                continue;
            }
            break;
        case 8:
            if (name == "homepage") {
                optionalText(in, f, 4, name, a.homepage);
                continue;
            }
            if (name == "category") {
                optionalText(in, f, 8, name, a.category);
                continue;
            }
            if (name == "keywords") {
                optionalList<std::string>(in, f, 9, name, a.keywords, listText);
                continue;
            }
            break;
        case 9:
            if (name == "platforms") {
                optionalList<std::string>(in, f, 13, name, a.platforms, listText);
                continue;
            }
            break;
        case 10:
            if (name == "repository") {
                optionalText(in, f, 5, name, a.repository);
                continue;
            }
            if (name == "updated_at") {
                optionalText(in, f, 12, name, a.updatedAt);
                continue;
            }
            break;
        case 11:
            if (name == "description") {
                optionalI18nText(in, f, 2, name, a.description);
                continue;
            }
            if (name == "screenshots") {
                optionalList<Screenshot>(in, f, 10, name, a.screenshots, screenshotOf);
                continue;
            }
            break;
        default: break;
        }
        in.skipValue();
    }
    if (!haveId)
        f.note(0, "id: missing");
    if (!haveLatest)
        f.note(11, "latest: missing");
    return f.any() ? std::optional<std::string>(std::move(f.text)) : std::nullopt;
}

} // namespace

std::expected<void, std::string> decodeIndexEntries(PullReader &in, std::vector<StoreApp> &entries) {
    if (in.peek() != Next::Object) {
        in.skipValue();
        return std::unexpected(Error("the index is not an object"));
    }
    in.enterObject();
    FirstFailure f;
    bool haveList = false;
    std::optional<std::string> generatedAt;
    std::string_view name;
    while (in.nextMember(name)) {
        if (name == "generated_at") {
            optionalText(in, f, 1, name, generatedAt);
            continue;
        }
        if (name != "tovras") {
            in.skipValue();
            continue;
        }
        switch (in.peek()) {
        case Next::Null: in.skipValue(); continue;
        case Next::Array: break;
        default:
            in.skipValue();
            haveList = true;
            f.note(0, "tovras: not an array");
            continue;
        }
        haveList = true;
        in.enterArray();
        bool good = true;
        for (size_t i = 0; in.nextItem(); ++i) {
            if (!good) {
                in.skipValue();
                continue;
            }
            if (auto failure = storeAppOf(in, entries.emplace_back())) {
                entries.pop_back();
                good = false;
                f.note(0, "tovras[" + std::to_string(i) + "]: " + *failure);
            }
        }
    }
    if (!haveList)
        f.note(0, "tovras: missing");
    if (f.any())
        return std::unexpected(std::move(f.text));
    return {};
}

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
