#include "Tovra/Shell/l10n.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/notification_center.h"
#include "core/base/arena.h"
#include "core/base/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::host {

namespace {

constexpr std::string_view kRawValues[] = {"system", "en", "zh", "ja"};

std::optional<std::string> getenvText(const char *name) {
    const char *v = std::getenv(name);
    if (v == nullptr)
        return std::nullopt;
    return std::string(v);
}

// "fr_FR.UTF-8" → "fr"; "C" and "POSIX" name no language.
std::string languageOfLocaleName(std::string_view name) {
    size_t end = name.find_first_of("_.@-");
    std::string lang(name.substr(0, end));
    if (lang == "C" || lang == "POSIX")
        return "";
    return lang;
}

std::string processSystemLanguage() {
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto v = getenvText(var); v && !v->empty())
            return languageOfLocaleName(*v);
    return "";
}

// One language's table: key → text. Loaded once; a table that cannot be read is missing.
struct Table {
    bool present = false;
    std::map<std::string, std::string, std::less<>> texts;
};

Table loadTable(const std::string &dir, const std::string &lang) {
    Table table;
    if (dir.empty() || lang.empty() || lang.find('/') != std::string::npos || lang.find("..") != std::string::npos)
        return table;
    std::string path = dir + "/" + lang + ".lproj/Localizable.json";
    // Only a regular file: a pipe or a device there must not stop the host at start.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return table;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        hostLog("[l10n] " + path + " is not a regular file; ignored");
        return table;
    }
    std::string text(L10n::kMaxTableBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (text.size() > L10n::kMaxTableBytes) {
        hostLog("[l10n] " + path + " is larger than 1 MiB; ignored");
        return table;
    }
    Arena arena;
    auto v = json::parse(arena, text);
    if (!v || !v->isObject()) {
        hostLog("[l10n] " + path + " is not a JSON object of texts; ignored");
        return table;
    }
    table.present = true;
    for (const json::Member *m = v->memberBegin(); m != v->memberEnd(); ++m)
        if (m->value.isString())
            table.texts.emplace(std::string(m->name), std::string(m->value.asString()));
    return table;
}

struct State {
    L10nPlatform platform;
    std::mutex tablesMu;
    std::map<std::string, Table> tables; // by language code
};

// Never destroyed: the store's and the panes' detached request threads may still ask for a
// text while the program's statics are being destroyed at exit.
std::mutex &stateMu = *new std::mutex;
std::shared_ptr<State> &state = *new std::shared_ptr<State>;

std::shared_ptr<State> currentState() {
    std::lock_guard lock(stateMu);
    if (!state) {
        state = std::make_shared<State>();
        state->platform.environmentLocale = [] { return getenvText("TOVRA_LOCALE"); };
    }
    return state;
}

const Table &tableFor(State &s, const std::string &lang) {
    std::lock_guard lock(s.tablesMu);
    auto it = s.tables.find(lang);
    if (it == s.tables.end())
        it = s.tables.emplace(lang, loadTable(s.platform.tablesDir, lang)).first;
    return it->second; // entries are never erased while the state lives
}

// An entry's text, none when it is no text.
std::optional<std::string_view> entryText(const std::optional<std::string_view> &v) { return v; }
std::optional<std::string_view> entryText(const std::string &v) { return std::string_view(v); }

// A map's text for a language: the entry, then "default", then any non-empty one.
template <class Entries> std::optional<std::string> pickFromMap(const Entries &entries, std::string_view lang) {
    auto nonEmpty = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto &[k, v] : entries)
            if (auto text = entryText(v); k == key && text && !text->empty())
                return std::string(*text);
        return std::nullopt;
    };
    if (auto v = nonEmpty(lang))
        return v;
    if (auto v = nonEmpty("default"))
        return v;
    for (const auto &[k, v] : entries)
        if (auto text = entryText(v); text && !text->empty())
            return std::string(*text);
    return std::nullopt;
}

std::string languageFor(std::optional<std::string_view> locale) {
    if (locale && !locale->empty())
        return std::string(*locale);
    return L10n::effectiveLanguage();
}

} // namespace

std::string_view rawValue(LocalePreference p) { return kRawValues[static_cast<int>(p)]; }

std::optional<LocalePreference> localePreferenceFromRaw(std::string_view raw) {
    for (LocalePreference p : kLocalePreferences)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

std::expected<I18nValue, std::string> I18nValue::decode(const json::Value &v) {
    if (v.isString())
        return I18nValue(std::string(v.asString()));
    if (!v.isObject())
        return std::unexpected(std::string(kShapeError));
    Map map;
    for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
        if (!m->value.isString())
            return std::unexpected(std::string(kShapeError));
        map.emplace_back(std::string(m->name), std::string(m->value.asString()));
    }
    return I18nValue(std::move(map));
}

std::expected<I18nValue, std::string> I18nValue::decodeJson(std::string_view text) {
    Arena arena;
    auto v = json::parse(arena, text);
    if (!v)
        return std::unexpected(std::string(kShapeError));
    return decode(*v);
}

std::string I18nValue::encode() const {
    std::string out;
    if (const auto *text = std::get_if<std::string>(&raw_)) {
        json::appendQuoted(out, *text);
    } else if (const auto *map = std::get_if<Map>(&raw_)) {
        out.push_back('{');
        for (size_t i = 0; i < map->size(); ++i) {
            if (i)
                out.push_back(',');
            json::appendQuoted(out, (*map)[i].first);
            out.push_back(':');
            json::appendQuoted(out, (*map)[i].second);
        }
        out.push_back('}');
    } else {
        out = "null";
    }
    return out;
}

bool I18nValue::operator==(const I18nValue &other) const {
    if (raw_.index() != other.raw_.index())
        return false;
    if (const auto *map = std::get_if<Map>(&raw_)) {
        Map a = *map, b = std::get<Map>(other.raw_);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    }
    return raw_ == other.raw_;
}

size_t I18nValue::hash() const {
    std::hash<std::string> h;
    if (const auto *text = std::get_if<std::string>(&raw_))
        return (size_t(1) << 1) ^ h(*text);
    if (const auto *map = std::get_if<Map>(&raw_)) {
        size_t sum = 1; // order-independent, as equality is
        for (const auto &[k, v] : *map)
            sum += h(k) * 31 + h(v);
        return sum;
    }
    return 0;
}

void L10n::configure(L10nPlatform platform) {
    auto s = std::make_shared<State>();
    if (!platform.environmentLocale)
        platform.environmentLocale = [] { return getenvText("TOVRA_LOCALE"); };
    s->platform = std::move(platform);
    std::lock_guard lock(stateMu);
    state = std::move(s);
}

LocalePreference L10n::current() {
    auto s = currentState();
    if (auto env = s->platform.environmentLocale())
        if (auto p = localePreferenceFromRaw(*env))
            return *p;
    if (s->platform.storedPreference)
        if (auto stored = s->platform.storedPreference())
            if (auto p = localePreferenceFromRaw(*stored))
                return *p;
    return LocalePreference::system;
}

void L10n::setCurrent(LocalePreference p) {
    auto s = currentState();
    if (s->platform.storePreference)
        s->platform.storePreference(std::string(rawValue(p)));
    syncProcessLanguage();
    NotificationCenter::shared().post({std::string(kLocaleChanged), nullptr, ""});
}

std::string L10n::effective(LocalePreference p) {
    if (p != LocalePreference::system)
        return std::string(rawValue(p));
    auto s = currentState();
    std::string lang = s->platform.systemLanguage ? s->platform.systemLanguage() : processSystemLanguage();
    return lang.empty() ? "en" : lang;
}

void L10n::syncProcessLanguage() {
    auto s = currentState();
    if (!s->platform.setProcessLanguages)
        return;
    switch (current()) {
    case LocalePreference::system: s->platform.setProcessLanguages({}); break;
    case LocalePreference::en: s->platform.setProcessLanguages({"en"}); break;
    case LocalePreference::zh: s->platform.setProcessLanguages({"zh-Hans"}); break;
    case LocalePreference::ja: s->platform.setProcessLanguages({"ja"}); break;
    }
}

std::string L10n::t(std::string_view key) {
    auto s = currentState();
    const Table &table = tableFor(*s, effectiveLanguage());
    if (table.present) {
        auto it = table.texts.find(key);
        std::string text = it == table.texts.end() ? std::string(key) : it->second;
        if (!text.empty())
            return text;
    }
    // No table for the language (a system language the host is not translated into) or an
    // empty text: the development language's table, else the key.
    const Table &base = tableFor(*s, "en");
    if (auto it = base.texts.find(key); it != base.texts.end() && !it->second.empty())
        return it->second;
    return std::string(key);
}

std::string L10n::resolve(const json::Value *value, std::string_view fallback, std::optional<std::string_view> locale) {
    if (value == nullptr)
        return std::string(fallback);
    if (value->isString())
        return std::string(value->asString());
    if (!value->isObject())
        return std::string(fallback);
    std::vector<std::pair<std::string_view, std::optional<std::string_view>>> entries;
    for (const json::Member *m = value->memberBegin(); m != value->memberEnd(); ++m)
        entries.emplace_back(m->name, m->value.isString() ? std::optional(m->value.asString()) : std::nullopt);
    return pickFromMap(entries, languageFor(locale)).value_or(std::string(fallback));
}

std::string L10n::resolve(const I18nValue &value, std::string_view fallback, std::optional<std::string_view> locale) {
    if (const auto *text = std::get_if<std::string>(&value.raw()))
        return *text;
    const auto *map = std::get_if<I18nValue::Map>(&value.raw());
    if (map == nullptr)
        return std::string(fallback);
    if (locale && !locale->empty())
        return pickFromMap(*map, *locale).value_or(std::string(fallback));
    return pickFromMap(*map, L10n::effectiveLanguage()).value_or(std::string(fallback));
}

void L10n::pushLocale(std::shared_ptr<TovraClient> client) {
    if (!client)
        return;
    std::string req = R"({"id":"loc","action":"runtime.set_locale","params":{"locale":)";
    json::appendQuoted(req, effectiveLanguage());
    req += "}}";
    // Core calls get the stack they get everywhere else in the host.
    auto t = spawnThread(size_t(8) << 20, [client = std::move(client), req = std::move(req)] {
        (void)client->dispatch("system", req);
    });
    if (t)
        t->detach();
    else
        hostLog("[l10n] no thread for the language push");
}

} // namespace tovra::host
