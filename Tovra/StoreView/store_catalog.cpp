#include "Tovra/StoreView/store_catalog.h"

#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/StoreView/store_text.h"
#include "core/base/envelope.h"
#include "core/base/json_pull.h"
#include "core/base/log.h"
#include "core/base/thread.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace tovra::store {

namespace {

constexpr std::string_view kNotReady = "user runtime not ready";
constexpr std::string_view kIncompatible =
    "This tovra isn't compatible with your Tovra version. The author needs to republish it.";
constexpr std::string_view kCouldNotComplete = "Couldn't complete the request.";

std::string paramsOf(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string out = "{";
    for (const auto &[name, value] : members) {
        if (out.size() > 1)
            out.push_back(',');
        json::appendQuoted(out, name);
        out.push_back(':');
        json::appendQuoted(out, value);
    }
    out.push_back('}');
    return out;
}

void runDetached(std::function<void()> work) {
    auto thread = spawnThread(size_t(1) << 20, work);
    if (thread) {
        thread->detach();
        return;
    }
    // Without a thread the request cannot wait off the main thread; it is answered as failed
    // by the client's own failure envelope.
    log::warning("host", "store: request thread failed");
    work();
}

// The runtime passes on a registry's index of up to 64 MiB; its envelope comes on top.
constexpr size_t kMaxIndexReplyBytes = (size_t(64) << 20) + 4096;
constexpr uint32_t kMaxReplyDepth = 64;
constexpr std::string_view kBadReply = "bad reply from the runtime";
constexpr size_t kMaxReservedEntries = 1 << 14;

// The data of a successful "tovra.registry_index" reply (in the arena, borrowing the reply's
// text; null when it has none), or none for a failure.
const json::Value *indexData(Arena &arena, const std::string &reply) {
    auto v = json::parse(arena, reply, {.maxDepth = kMaxReplyDepth, .maxBytes = kMaxIndexReplyBytes, .borrowStrings = true});
    if (!v || !v->isObject() || !v->trueAt("ok"))
        return nullptr;
    static const json::Value kNull;
    const json::Value *data = v->find("data");
    return data ? data : &kNull;
}

// A failed reply's "error": its message (the code when it has none), and whether it ends the
// refresh. The runtime says so in "refused"; one that does not say is read by its two texts for
// a refusal.
struct Refusal {
    std::string message;
    bool refused = false;
};

Refusal refusalOf(json::PullReader &in) {
    std::string code, message;
    std::optional<bool> refused;
    std::string_view name, text;
    in.enterObject();
    while (in.nextMember(name)) {
        json::PullReader::Next next = in.peek();
        if ((name == "code" || name == "message") && next == json::PullReader::Next::String && in.readString(text))
            (name == "code" ? code : message).assign(text);
        else if (name == "refused" && (next == json::PullReader::Next::True || next == json::PullReader::Next::False))
            refused = next == json::PullReader::Next::True, in.skipValue();
        else
            in.skipValue();
    }
    if (message.empty())
        message = std::move(code);
    bool byText = message.starts_with("registry returned HTTP ") || message == "invalid registry URL";
    return {message.empty() ? "registry unavailable" : std::move(message), refused.value_or(byText)};
}

std::map<std::string, std::string> installedPlugins(std::string_view reply, bool &usable) {
    std::map<std::string, std::string> out;
    usable = false;
    Arena arena;
    auto v = json::parse(arena, reply, {.maxDepth = 64, .maxBytes = size_t(16) << 20});
    if (!v || !v->isObject() || !v->trueAt("ok"))
        return out;
    const json::Value *data = v->findObject("data");
    const json::Value *plugins = data ? data->find("plugins") : nullptr;
    if (plugins == nullptr || !plugins->isArray())
        return out;
    for (const json::Value &p : *plugins)
        if (!p.isObject())
            return out;
    for (const json::Value &p : *plugins) {
        const json::Value *ns = p.findString("namespace");
        const json::Value *version = p.findString("version");
        if (ns && version)
            out[std::string(ns->asString())] = std::string(version->asString());
    }
    usable = true;
    return out;
}

} // namespace

StoreCatalog::StoreCatalog(CatalogPlatform platform) : platform_(std::move(platform)) {
    if (!platform_.runInBackground)
        platform_.runInBackground = runDetached;
    if (!platform_.postToMain)
        platform_.postToMain = [](std::function<void()> work) { host::postToMain(std::move(work)); };
    if (!platform_.makeNameKey)
        platform_.makeNameKey = defaultNameKey;
}

std::shared_ptr<StoreCatalog> StoreCatalog::create(CatalogPlatform platform) {
    return std::shared_ptr<StoreCatalog>(new StoreCatalog(std::move(platform)));
}

void StoreCatalog::changed() {
    if (onChange_)
        onChange_();
}

void StoreCatalog::clearActionError() {
    state_.actionError.reset();
    changed();
}

std::string StoreCatalog::envelope(std::string_view action, std::string_view paramsJson) {
    std::string out = R"({"id":"store","action":)";
    json::appendQuoted(out, action);
    out += R"(,"params":)";
    out += paramsJson;
    out.push_back('}');
    return out;
}

std::optional<std::string> StoreCatalog::actionErrorText(std::string_view reply) {
    Arena arena;
    auto v = json::parse(arena, reply, {.maxDepth = 64, .maxBytes = size_t(16) << 20});
    if (v && v->isObject() && v->trueAt("ok"))
        return std::nullopt;
    std::string code = "ERROR";
    std::string message = json::isValidUtf8(reply) ? std::string(reply) : "unknown";
    if (v && v->isObject())
        if (const json::Value *error = v->findObject("error")) {
            code = error->stringOr("code", "ERROR");
            message = error->stringOr("message", "");
        }
    if (code == "VALIDATION_UI" || code == "VALIDATION_MANIFEST" || message == "ValidationUi")
        return host::L10n::t(kIncompatible);
    std::string text = host::L10n::t(kCouldNotComplete);
    std::string_view trimmed = trimWhiteSpace(message);
    if (!trimmed.empty())
        text += "\n\n" + std::string(trimmed);
    return text;
}

namespace {

icu::Locale collationLocale(const std::string &language) {
    // The interface language's rules; the process locale is not asked, since a C or POSIX one
    // (its collation puts every capital before every small letter) would undo the case rule.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    std::string_view code = U_SUCCESS(status) && !locale.isBogus() ? locale.getLanguage() : "";
    if (code.empty() || code == "c" || code == "posix" || std::string_view(locale.getVariant()) == "POSIX")
        return icu::Locale::getRoot();
    return locale;
}

bool publishedHere(const StoreApp &a) {
    return a.platforms && std::find(a.platforms->begin(), a.platforms->end(), "apple") != a.platforms->end();
}

// The entries sorted stably by display name, moved out of where they are.
std::vector<StoreApp> byName(const std::vector<StoreApp *> &from, const NameKey &keyOf, const std::string &language) {
    struct Keyed {
        std::string key;
        StoreApp *app;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(from.size());
    for (StoreApp *a : from)
        keyed.push_back({a->displayName(language), a});
    // Ranks serve only when every name has them: they and the collator's keys do not compare.
    const std::array<uint8_t, 128> *ranks = keyOf.asciiRanks.get();
    for (size_t i = 0; ranks && i < keyed.size(); ++i)
        for (char c : keyed[i].key)
            if (static_cast<unsigned char>(c) >= 0x80 || (*ranks)[static_cast<unsigned char>(c)] == 0) {
                ranks = nullptr;
                break;
            }
    for (auto &k : keyed)
        if (ranks)
            for (char &c : k.key)
                c = static_cast<char>((*ranks)[static_cast<unsigned char>(c)]);
        else
            k.key = keyOf.of(k.key);
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &x, const Keyed &y) { return x.key < y.key; });
    std::vector<StoreApp> out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.push_back(std::move(*k.app));
    return out;
}

// The bytes from space to tilde in the collator's order, for those whose single characters decide
// the order of every plain ASCII text made of them: none tailored, in an expansion or in a
// contraction of plain ASCII, each one weight whose secondary is the common one; and none at all
// with a case level, numeric order or ignored punctuation.
std::shared_ptr<const std::array<uint8_t, 128>> asciiRanksOf(const icu::Collator &collator) {
    UErrorCode status = U_ZERO_ERROR;
    if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
        collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF ||
        collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF ||
        collator.getAttribute(UCOL_STRENGTH, status) != UCOL_SECONDARY || U_FAILURE(status))
        return nullptr;
    const auto *rules = dynamic_cast<const icu::RuleBasedCollator *>(&collator);
    if (!rules)
        return nullptr;
    icu::UnicodeSet contractions, expansions;
    ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), expansions.toUSet(), true, &status);
    std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
    if (U_FAILURE(status) || !tailored)
        return nullptr;
    std::array<bool, 128> excluded{};
    auto excludeAsciiIn = [&](const icu::UnicodeSet &set) {
        for (icu::UnicodeSetIterator it(set); it.next();) {
            if (!it.isString()) {
                if (it.getCodepoint() < 0x80)
                    excluded[static_cast<size_t>(it.getCodepoint())] = true;
                continue;
            }
            // A sequence with a character beyond ASCII never occurs in a plain ASCII name.
            const icu::UnicodeString &text = it.getString();
            bool ascii = true;
            for (int32_t i = 0; i < text.length(); ++i)
                ascii = ascii && text.charAt(i) < 0x80;
            for (int32_t i = 0; ascii && i < text.length(); ++i)
                excluded[text.charAt(i)] = true;
        }
    };
    excludeAsciiIn(contractions);
    excludeAsciiIn(expansions);
    excludeAsciiIn(*tailored);
    struct One {
        std::string key;
        char c;
    };
    std::vector<One> ones;
    std::string common;
    for (char c = ' '; c <= '~'; ++c) {
        if (excluded[static_cast<size_t>(c)])
            continue;
        uint8_t buf[64];
        icu::UnicodeString u(static_cast<UChar>(c));
        int32_t n = collator.getSortKey(u, buf, sizeof buf);
        if (n <= 0 || n > static_cast<int32_t>(sizeof buf))
            continue;
        std::string key(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
        size_t level = key.find('\x01');
        if (level == 0 || level == std::string::npos)
            continue; // ignorable
        std::string secondary = key.substr(level);
        if (common.empty()) {
            uint8_t a[64];
            int32_t an = collator.getSortKey(icu::UnicodeString(static_cast<UChar>('a')), a, sizeof a);
            std::string akey(reinterpret_cast<const char *>(a), an > 0 && an <= 64 ? static_cast<size_t>(an) : 0);
            size_t at = akey.find('\x01');
            if (at == std::string::npos)
                return nullptr;
            common = akey.substr(at);
        }
        if (secondary != common)
            continue;
        ones.push_back({key.substr(0, level), c});
    }
    std::stable_sort(ones.begin(), ones.end(), [](const One &x, const One &y) { return x.key < y.key; });
    auto ranks = std::make_shared<std::array<uint8_t, 128>>();
    ranks->fill(0);
    uint8_t rank = 0;
    for (size_t i = 0; i < ones.size(); ++i) {
        if (i == 0 || ones[i].key != ones[i - 1].key)
            ++rank;
        (*ranks)[static_cast<size_t>(ones[i].c)] = rank;
    }
    return ranks;
}

} // namespace

NameKey StoreCatalog::defaultNameKey() {
    // Opening a collator reads its tables; each pass takes a clone of one made once per language,
    // and the ranks of its plain ASCII are worked out with it.
    struct Prototype {
        std::unique_ptr<icu::Collator> collator;
        std::shared_ptr<const std::array<uint8_t, 128>> ranks;
    };
    // Never destroyed: a detached refresh may still sort while the program exits.
    static std::mutex &lock = *new std::mutex;
    static std::map<std::string, Prototype> &prototypes = *new std::map<std::string, Prototype>;
    std::string language = host::L10n::effectiveLanguage();
    std::shared_ptr<icu::Collator> collator;
    NameKey key;
    {
        std::lock_guard hold(lock);
        auto it = prototypes.find(language);
        if (it == prototypes.end()) {
            UErrorCode status = U_ZERO_ERROR;
            Prototype p;
            p.collator.reset(icu::Collator::createInstance(collationLocale(language), status));
            if (U_FAILURE(status))
                p.collator.reset();
            if (p.collator) {
                p.collator->setStrength(icu::Collator::SECONDARY); // letters and accents, not case
                p.ranks = asciiRanksOf(*p.collator);
            }
            it = prototypes.emplace(language, std::move(p)).first;
        }
        if (it->second.collator) {
            collator.reset(it->second.collator->clone());
            key.asciiRanks = it->second.ranks;
        }
    }
    if (!collator) {
        key.of = [](const std::string &name) { return name; };
        return key;
    }
    key.of = [collator](const std::string &name) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
        std::string key(64, '\0');
        int32_t n = collator->getSortKey(u, reinterpret_cast<uint8_t *>(key.data()), static_cast<int32_t>(key.size()));
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(n));
            n = collator->getSortKey(u, reinterpret_cast<uint8_t *>(key.data()), n);
        }
        key.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return key;
    };
    return key;
}

std::vector<StoreApp> StoreCatalog::listed(std::vector<StoreApp> apps, const NameKey &keyOf, const std::string &language) {
    std::vector<StoreApp *> kept;
    kept.reserve(apps.size());
    for (auto &a : apps)
        if (publishedHere(a))
            kept.push_back(&a);
    return byName(kept, keyOf, language);
}

StoreCatalog::CatalogueReply StoreCatalog::catalogueFromReply(const std::string &reply, const NameKey &key,
                                                              const std::string &language) {
    // One pass over the reply's text: the entries are decoded in place as they come, and no
    // tree is built. An entry takes a few hundred bytes of text: room for one per 256 (the
    // memory past the entries is reserved, never touched) leaves the list nothing to move.
    using Next = json::PullReader::Next;
    CatalogueReply out;
    json::PullReader in(reply, kMaxReplyDepth, kMaxIndexReplyBytes);
    std::vector<StoreApp> entries;
    entries.reserve(std::min<size_t>(reply.size() / 256, kMaxReservedEntries));
    bool isObject = in.peek() == Next::Object, ok = false, haveData = false;
    std::expected<void, std::string> decoded;
    std::optional<Refusal> refusal;
    if (isObject) {
        in.enterObject();
        std::string_view name;
        while (in.nextMember(name)) {
            if (name == "ok") {
                ok = in.peek() == Next::True;
                in.skipValue();
            } else if (name == "data") {
                haveData = true;
                decoded = decodeIndexEntries(in, entries);
            } else if (name == "error" && in.peek() == Next::Object) {
                refusal = refusalOf(in);
            } else {
                in.skipValue();
            }
        }
    } else {
        in.skipValue();
    }
    if (!in.finish() || !isObject) {
        out.error = kBadReply;
    } else if (!ok) {
        // Only a registry that answered with another status, or an address that is no URL,
        // ends the refresh; a lost connection or an unreadable catalogue still lets the
        // plugin lists refresh.
        Refusal r = refusal ? std::move(*refusal) : Refusal{"registry unavailable", false};
        out.refused = r.refused;
        out.error = std::move(r.message);
    } else if (!haveData) {
        out.error = "The registry's catalogue could not be read (the index is not an object).";
    } else if (!decoded) {
        out.error = "The registry's catalogue could not be read (" + decoded.error() + ").";
    } else {
        std::vector<StoreApp *> kept;
        kept.reserve(entries.size());
        for (auto &a : entries)
            if (publishedHere(a))
                kept.push_back(&a);
        out.apps = byName(kept, key, language);
    }
    return out;
}

void StoreCatalog::refresh(std::function<void()> done) {
    state_.loading = true;
    state_.error.reset();
    changed();
    auto client = platform_.userClient ? platform_.userClient() : nullptr;
    if (!client) {
        state_.error = std::string(kNotReady);
        state_.loading = false;
        changed();
        if (done)
            done();
        return;
    }
    struct Outcome {
        std::optional<std::string> refusal;
        std::optional<std::vector<StoreApp>> apps;
        std::optional<std::map<std::string, std::string>> pluginLatest;
        std::optional<std::map<std::string, std::string>> installedPlugins;
        std::optional<std::string> decodeError;
    };
    auto self = shared_from_this();
    // The language and its collation are read here: the preference they come from is changed
    // on this thread, and a change of language starts a refresh of its own.
    std::string language = host::L10n::effectiveLanguage();
    NameKey key = platform_.makeNameKey();
    platform_.runInBackground([self, client, language = std::move(language), key = std::move(key),
                               done = std::move(done)]() mutable {
        auto out = std::make_shared<Outcome>();
        auto catalogue =
            catalogueFromReply(client->dispatchInproc(envelope("tovra.registry_index", "{}")), key, language);
        if (catalogue.refused)
            out->refusal = std::move(catalogue.error);
        else if (!catalogue.apps)
            out->decodeError = std::move(catalogue.error);
        out->apps = std::move(catalogue.apps);
        if (!out->refusal) {
            // The plugin index and the registered plugins are best effort: silent when they fail.
            std::string reply = client->dispatchInproc(envelope("tovra.registry_index", R"({"kind":"plugins"})"));
            Arena arena;
            if (const json::Value *data = indexData(arena, reply))
                if (auto pindex = decodePluginIndex(*data)) {
                    std::map<std::string, std::string> latest;
                    for (auto &p : pindex->plugins)
                        latest[p.id] = p.latest;
                    out->pluginLatest = std::move(latest);
                }
            bool usable = false;
            auto installed = installedPlugins(client->dispatchInproc(envelope("plugins.list", "{}")), usable);
            if (usable)
                out->installedPlugins = std::move(installed);
        }
        self->platform_.postToMain([self, out, done = std::move(done)] {
            State &s = self->state_;
            if (out->refusal)
                s.error = *out->refusal;
            else if (out->decodeError)
                s.error = *out->decodeError;
            std::vector<StoreApp> previous;
            if (out->apps) {
                previous = std::exchange(s.apps, std::move(*out->apps));
                ++s.appsGeneration;
            }
            if (out->pluginLatest)
                s.pluginLatest = std::move(*out->pluginLatest);
            if (out->installedPlugins)
                s.installedPluginVersions = std::move(*out->installedPlugins);
            s.loading = false;
            self->changed();
            if (done)
                done();
            // The list it replaced is freed off the main thread.
            if (!previous.empty())
                self->platform_.runInBackground(
                    [gone = std::make_shared<std::vector<StoreApp>>(std::move(previous))]() mutable { gone.reset(); });
        });
    });
}

void StoreCatalog::refreshInstalledPlugins(std::shared_ptr<host::TovraClient> client, std::function<void()> done) {
    auto self = shared_from_this();
    platform_.runInBackground([self, client, done = std::move(done)]() mutable {
        bool usable = false;
        auto installed = installedPlugins(client->dispatchInproc(envelope("plugins.list", "{}")), usable);
        self->platform_.postToMain([self, usable, installed = std::move(installed), done = std::move(done)]() mutable {
            if (usable) {
                self->state_.installedPluginVersions = std::move(installed);
                self->changed();
            }
            done();
        });
    });
}

void StoreCatalog::dispatchVerb(std::string request, std::function<void(bool)> done) {
    auto client = platform_.userClient ? platform_.userClient() : nullptr;
    if (!client) {
        state_.error = std::string(kNotReady);
        done(false);
        return;
    }
    auto self = shared_from_this();
    platform_.runInBackground([self, client, request = std::move(request), done = std::move(done)]() mutable {
        std::string reply = client->dispatchInproc(request);
        self->platform_.postToMain([self, reply = std::move(reply), done = std::move(done)] {
            auto failure = actionErrorText(reply);
            if (failure)
                self->state_.actionError = std::move(*failure);
            else if (self->platform_.installedChanged)
                self->platform_.installedChanged();
            done(!failure);
        });
    });
}

void StoreCatalog::install(const std::string &appId, const std::string &version, std::function<void(bool)> done) {
    state_.installing.insert(appId);
    changed();
    dispatchVerb(envelope("tovra.install_from_registry", paramsOf({{"name", appId}, {"version", version}})),
                 [self = shared_from_this(), appId, done = std::move(done)](bool ok) {
                     self->state_.installing.erase(appId);
                     self->changed();
                     if (done)
                         done(ok);
                 });
}

void StoreCatalog::update(const std::string &appId, std::function<void(bool)> done) {
    state_.installing.insert(appId);
    changed();
    dispatchVerb(envelope("tovra.update", paramsOf({{"name", appId}})),
                 [self = shared_from_this(), appId, done = std::move(done)](bool ok) mutable {
                     auto finish = [self, appId, ok, done = std::move(done)] {
                         self->state_.installing.erase(appId);
                         self->changed();
                         if (done)
                             done(ok);
                     };
                     auto client = ok && self->platform_.userClient ? self->platform_.userClient() : nullptr;
                     // An update may have brought newer plugins with it.
                     if (client)
                         self->refreshInstalledPlugins(client, std::move(finish));
                     else
                         finish();
                 });
}

void StoreCatalog::uninstall(const std::string &appId, std::function<void(bool)> done) {
    state_.uninstalling.insert(appId);
    changed();
    dispatchVerb(envelope("tovra.uninstall", paramsOf({{"app_id", appId}})),
                 [self = shared_from_this(), appId, done = std::move(done)](bool ok) {
                     self->state_.uninstalling.erase(appId);
                     self->changed();
                     if (done)
                         done(ok);
                 });
}

} // namespace tovra::store
