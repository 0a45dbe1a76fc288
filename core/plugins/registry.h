// The plugin registry: every plugin the core can call, by namespace and, within a namespace,
// by the version text its manifest declares, so several versions stand side by side and a
// tovra is served by the one it was installed against.
//
// Entries are reference-counted: a looked-up entry lives until the caller lets go of it,
// also when a reload removes it meanwhile. Every call into a plugin holds the entry's lock
// shared, every swap of an entry's value holds it alone (waiting for the calls going). Calls
// of one child-process plugin run side by side, each waiting for its own answer under its
// own time limit, so a call the plugin never answers holds up no other caller; calls of the
// other kinds (built-ins, WebAssembly instances) also take the entry's call lock, one at a
// time. The registry's lock guards the maps and is never held while a plugin runs. Lock
// order: an entry's lock, then the registry's lock; nothing waits for an entry's lock while
// holding the registry's.
//
// A namespace that holds a built-in accepts no other plugin: no disk package or provisioned
// plugin takes a built-in's place.
#pragma once

#include "core/packages/semver.h"
#include "core/plugins/plugin.h"
#include "core/runtime/plugin_registry.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::plugins {

struct Entry {
    // Held shared around every call, alone around every swap of `value`.
    std::shared_mutex mu;
    // Held around every call of a plugin that takes one call at a time (all but stdio).
    std::mutex serial;
    // Written only with both `mu` and the registry's lock held; read under either.
    Plugin value;
    // Set when the entry left the registry: calls that found it earlier answer that the
    // namespace is not registered instead of reaching a retired backend.
    bool retired = false;
};

// A snapshot of one entry taken under the registry's lock.
struct EntryInfo {
    std::shared_ptr<Entry> entry;
    std::string version; // the registry's key
    std::string manifestJson;
    PluginKind kind = PluginKind::Builtin;
    bool devLink = false;
};

class Registry final : public runtime::PluginRegistry {
public:
    // Checks a manifest document before anything is registered; the default runs the package
    // validator with the plugin manifest limit (262,144 bytes) and logs why it refused.
    using ValidateFn = std::function<Status(std::string_view ns, std::string_view manifestJson)>;
    static Status validateWithPackageValidator(std::string_view ns, std::string_view manifestJson);

    explicit Registry(ValidateFn validate = validateWithPackageValidator);
    ~Registry() override;

    // The version text under which the plugin registers: the manifest's "version" when it is
    // a non-empty string, else "0.0.0". ValidationManifest when the document has no object
    // "manifest" or its "namespace" is not the value's; the validator's error first.
    Result<std::string> validateAndVersion(const Plugin &plugin) const;

    // Errors: validateAndVersion's; PluginAlreadyRegistered when the version is taken or the
    // namespace belongs to a built-in (for another kind); OutOfMemory.
    Status registerPlugin(Plugin plugin);
    // A hot upgrade. The same version: swapped in place once the call in progress ends; the
    // displaced value comes back for the caller to retire. A new version: added beside the
    // others, none back. Errors as for registerPlugin; PluginAlreadyRegistered also when the
    // value in place is a built-in.
    Result<std::optional<Plugin>> replace(Plugin plugin);

    // A copy of the value of the namespace's highest version.
    std::optional<Plugin> get(std::string_view ns) const;
    std::optional<EntryInfo> highestEntry(std::string_view ns) const;
    // The version a range resolves to: a dev link first (it satisfies every range), else the
    // highest version satisfying the range ("" = any).
    std::optional<std::string> resolveSatisfying(std::string_view ns, std::string_view range) const;
    // One value per namespace (its highest version), in registration order.
    std::vector<Plugin> copyPlugins() const;
    std::vector<std::string> namespaces() const;
    // Whether this exact version text is registered.
    bool hasVersion(std::string_view ns, std::string_view version) const;
    bool isBuiltinNamespace(std::string_view ns) const;

    // Takes exactly `entry` out (by identity, when still registered; a namespace left empty
    // goes too), waits for a call running on it and hands back its value. None when it is no
    // longer there.
    std::optional<Plugin> removeEntry(std::string_view ns, const std::shared_ptr<Entry> &entry);
    // Takes every entry of the given kinds out, as removeEntry does, for the close.
    std::vector<Plugin> removeAll(std::initializer_list<PluginKind> kinds);

    // "a.b.c" → ("a", "b.c"); none without a dot or with the dot first or last.
    static std::optional<std::pair<std::string_view, std::string_view>>
    splitNamespacedAction(std::string_view action);

    // runtime::PluginRegistry
    std::vector<runtime::PluginVersion> list() const override;
    bool hasNamespace(std::string_view ns) const override;
    std::optional<std::string> resolve(std::string_view ns, std::string_view range) const override;
    Result<std::string> dispatch(const runtime::PluginCall &call) override;

private:
    struct Version {
        std::string text;
        semver::Version parsed;
        std::shared_ptr<Entry> entry;
    };
    struct Namespace {
        std::string name;
        std::vector<Version> versions; // in insertion order: ties go to the first
    };

    Namespace *findLocked(std::string_view ns) const;
    static const Version *highestLocked(const Namespace &ns);
    static bool holdsBuiltinLocked(const Namespace &ns);
    Result<std::optional<Plugin>> add(Plugin plugin, bool replacing);
    std::optional<Plugin> retire(const std::shared_ptr<Entry> &entry);

    ValidateFn validate_;
    mutable std::shared_mutex mu_;
    std::vector<std::unique_ptr<Namespace>> namespaces_; // registration order
};

} // namespace tovra::plugins
