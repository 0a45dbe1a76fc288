#include "core/plugins/registry.h"

#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/packages/validator.h"

#include <algorithm>
#include <new>

namespace tovra::plugins {

namespace {

constexpr uint64_t kPluginManifestBytes = 262144;

} // namespace

Status Registry::validateWithPackageValidator(std::string_view ns, std::string_view manifestJson) {
    Arena arena;
    vocabulary::Limits limits = vocabulary::kDefaultLimits;
    limits.maxPackageBytes = kPluginManifestBytes;
    validator::Diagnostic diag;
    auto r = validator::validatePackageJsonFull(arena, manifestJson, limits, nullptr, &diag);
    if (r)
        return {};
    log::warning("runtime", "plugin " + std::string(ns) + " validate failed: " + std::string(errorName(r.error())) +
                                " at " + std::string(diag.path) + ": " + std::string(diag.message));
    return fail(r.error());
}

Registry::Registry(ValidateFn validate) : validate_(std::move(validate)) {}

Registry::~Registry() = default;

Result<std::string> Registry::validateAndVersion(const Plugin &plugin) const {
    if (validate_)
        TRY_STATUS(validate_(plugin.ns, plugin.manifestJson));
    Arena arena;
    auto doc = json::parse(arena, plugin.manifestJson);
    if (!doc)
        return fail(Error::ValidationManifest);
    const json::Value *m = doc->findObject("manifest");
    const json::Value *ns = m ? m->findString("namespace") : nullptr;
    if (ns == nullptr || ns->asString() != plugin.ns)
        return fail(Error::ValidationManifest);
    std::string_view version = m->stringOr("version", "");
    return std::string(version.empty() ? "0.0.0" : version);
}

Registry::Namespace *Registry::findLocked(std::string_view ns) const {
    for (const auto &n : namespaces_)
        if (n->name == ns)
            return n.get();
    return nullptr;
}

const Registry::Version *Registry::highestLocked(const Namespace &ns) {
    const Version *best = nullptr;
    for (const Version &v : ns.versions)
        if (best == nullptr || v.parsed > best->parsed)
            best = &v;
    return best;
}

bool Registry::holdsBuiltinLocked(const Namespace &ns) {
    return std::any_of(ns.versions.begin(), ns.versions.end(),
                       [](const Version &v) { return v.entry->value.kind == PluginKind::Builtin; });
}

Status Registry::registerPlugin(Plugin plugin) {
    auto r = add(std::move(plugin), false);
    return r ? Status{} : fail(r.error());
}

Result<std::optional<Plugin>> Registry::replace(Plugin plugin) { return add(std::move(plugin), true); }

Result<std::optional<Plugin>> Registry::add(Plugin plugin, bool replacing) {
    try {
        std::string version = TRY(validateAndVersion(plugin));
        std::shared_ptr<Entry> existing;
        {
            std::unique_lock lock(mu_);
            Namespace *ns = findLocked(plugin.ns);
            if (ns != nullptr) {
                if (plugin.kind != PluginKind::Builtin && holdsBuiltinLocked(*ns))
                    return fail(Error::PluginAlreadyRegistered);
                for (const Version &v : ns->versions)
                    if (v.text == version)
                        existing = v.entry;
                if (existing && !replacing)
                    return fail(Error::PluginAlreadyRegistered);
            }
            if (!existing) {
                if (ns == nullptr) {
                    namespaces_.push_back(std::make_unique<Namespace>());
                    namespaces_.back()->name = plugin.ns;
                    ns = namespaces_.back().get();
                }
                auto entry = std::make_shared<Entry>();
                entry->value = std::move(plugin);
                ns->versions.push_back({version, semver::Version::parse(version), std::move(entry)});
                return std::optional<Plugin>();
            }
        }
        // The swap waits for the call in progress; later calls reach the new value.
        std::lock_guard entryLock(existing->mu);
        std::unique_lock lock(mu_);
        // Still registered? A removal in between leaves nothing to swap with.
        Namespace *ns = findLocked(plugin.ns);
        bool present = ns && std::any_of(ns->versions.begin(), ns->versions.end(),
                                         [&](const Version &v) { return v.entry == existing; });
        if (!present || existing->retired) {
            lock.unlock();
            return add(std::move(plugin), replacing);
        }
        if (existing->value.kind == PluginKind::Builtin)
            return fail(Error::PluginAlreadyRegistered);
        std::swap(existing->value, plugin);
        return std::optional<Plugin>(std::move(plugin));
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

std::optional<Plugin> Registry::get(std::string_view ns) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    const Version *v = n ? highestLocked(*n) : nullptr;
    if (v == nullptr)
        return std::nullopt;
    return v->entry->value;
}

std::optional<EntryInfo> Registry::highestEntry(std::string_view ns) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    const Version *v = n ? highestLocked(*n) : nullptr;
    if (v == nullptr)
        return std::nullopt;
    const Plugin &p = v->entry->value;
    return EntryInfo{v->entry, v->text, p.manifestJson, p.kind, p.devLink};
}

std::optional<std::string> Registry::resolveSatisfying(std::string_view ns, std::string_view range) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    if (n == nullptr)
        return std::nullopt;
    const Version *best = nullptr;
    for (const Version &v : n->versions) {
        bool dev = v.entry->value.devLink;
        if (best != nullptr && best->entry->value.devLink != dev) {
            if (dev)
                best = &v; // a dev link beats every other entry
            continue;
        }
        if (!dev && !semver::satisfies(v.parsed, range))
            continue;
        if (best == nullptr || v.parsed > best->parsed)
            best = &v;
    }
    if (best == nullptr)
        return std::nullopt;
    return best->text;
}

std::vector<Plugin> Registry::copyPlugins() const {
    std::shared_lock lock(mu_);
    std::vector<Plugin> out;
    out.reserve(namespaces_.size());
    for (const auto &n : namespaces_)
        if (const Version *v = highestLocked(*n))
            out.push_back(v->entry->value);
    return out;
}

std::vector<std::string> Registry::namespaces() const {
    std::shared_lock lock(mu_);
    std::vector<std::string> out;
    for (const auto &n : namespaces_)
        if (!n->versions.empty())
            out.push_back(n->name);
    return out;
}

bool Registry::hasVersion(std::string_view ns, std::string_view version) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    return n && std::any_of(n->versions.begin(), n->versions.end(),
                            [&](const Version &v) { return v.text == version; });
}

bool Registry::isBuiltinNamespace(std::string_view ns) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    return n && holdsBuiltinLocked(*n);
}

std::optional<Plugin> Registry::retire(const std::shared_ptr<Entry> &entry) {
    // A call running on it ends first; calls that found it earlier see it retired.
    std::lock_guard entryLock(entry->mu);
    std::unique_lock lock(mu_);
    entry->retired = true;
    return std::move(entry->value);
}

std::optional<Plugin> Registry::removeEntry(std::string_view ns, const std::shared_ptr<Entry> &entry) {
    {
        std::unique_lock lock(mu_);
        auto it = std::find_if(namespaces_.begin(), namespaces_.end(), [&](const auto &n) { return n->name == ns; });
        if (it == namespaces_.end())
            return std::nullopt;
        auto &versions = (*it)->versions;
        auto v = std::find_if(versions.begin(), versions.end(), [&](const Version &x) { return x.entry == entry; });
        if (v == versions.end() || entry->value.kind == PluginKind::Builtin)
            return std::nullopt;
        versions.erase(v);
        if (versions.empty())
            namespaces_.erase(it);
    }
    return retire(entry);
}

std::vector<Plugin> Registry::removeAll(std::initializer_list<PluginKind> kinds) {
    std::vector<std::shared_ptr<Entry>> taken;
    {
        std::unique_lock lock(mu_);
        for (auto &n : namespaces_) {
            auto &versions = n->versions;
            for (auto v = versions.begin(); v != versions.end();) {
                if (std::find(kinds.begin(), kinds.end(), v->entry->value.kind) == kinds.end()) {
                    ++v;
                    continue;
                }
                taken.push_back(v->entry);
                v = versions.erase(v);
            }
        }
        std::erase_if(namespaces_, [](const auto &n) { return n->versions.empty(); });
    }
    std::vector<Plugin> out;
    for (const auto &e : taken)
        if (auto p = retire(e))
            out.push_back(std::move(*p));
    return out;
}

std::optional<std::pair<std::string_view, std::string_view>> Registry::splitNamespacedAction(std::string_view action) {
    size_t dot = action.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == action.size())
        return std::nullopt;
    return std::pair{action.substr(0, dot), action.substr(dot + 1)};
}

std::vector<runtime::PluginVersion> Registry::list() const {
    std::shared_lock lock(mu_);
    std::vector<runtime::PluginVersion> out;
    for (const auto &n : namespaces_)
        if (const Version *v = highestLocked(*n))
            out.push_back({n->name, v->text});
    return out;
}

bool Registry::hasNamespace(std::string_view ns) const {
    std::shared_lock lock(mu_);
    const Namespace *n = findLocked(ns);
    return n && !n->versions.empty();
}

std::optional<std::string> Registry::resolve(std::string_view ns, std::string_view range) const {
    return resolveSatisfying(ns, range);
}

Result<std::string> Registry::dispatch(const runtime::PluginCall &call) {
    std::shared_ptr<Entry> entry;
    {
        std::shared_lock lock(mu_);
        const Namespace *n = findLocked(call.ns);
        if (n != nullptr) {
            if (call.version.empty()) {
                if (const Version *v = highestLocked(*n))
                    entry = v->entry;
            } else {
                for (const Version &v : n->versions)
                    if (v.text == call.version)
                        entry = v.entry;
            }
        }
    }
    if (!entry)
        return fail(Error::NotFoundPlugin);
    std::shared_lock entryLock(entry->mu);
    if (entry->retired || entry->value.dispatch == nullptr)
        return fail(Error::NotFoundPlugin);
    // A child process takes any number of calls and answers each by its id; the others'
    // states are not made for two calls at once.
    // A built-in action that waits for the user uses no state of the plugin's.
    std::unique_lock<std::mutex> serial;
    if (entry->value.kind != PluginKind::Stdio && !(call.waitsForUser && entry->value.kind == PluginKind::Builtin))
        serial = std::unique_lock(entry->serial);
    PluginHost host{call.appId, call.profile, &call};
    try {
        return entry->value.dispatch(entry->value.ctx, call.action, call.paramsJson, host);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace tovra::plugins
