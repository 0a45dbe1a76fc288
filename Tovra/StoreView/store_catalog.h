// The store's model: the registry catalogue as the user runtime reads it ("tovra.registry_index"
// for the tovras and for the plugins, then "plugins.list"), and the three actions install,
// update and uninstall as runtime requests. Every request goes through the user client's
// dispatchInproc on a thread of its own, since it blocks until the runtime answers (an install
// waits for the confirmation dialog, which needs the main thread). State and callbacks live on
// the main thread; each running operation keeps the catalogue alive until it ends.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/StoreView/store_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::store {

// The sort key of a display name: keys compare bytewise as the names compare in the language's
// case-insensitive collation. One is made per sort, so one collator serves a whole pass.
struct NameKey {
    std::function<std::string(const std::string &)> of;
    // When the language orders plain ASCII as its collation's single characters (no tailoring,
    // contraction or expansion among them, one weight each): each byte's rank in that order,
    // 0 for a byte outside it. A pass whose names are all made of ranked bytes sorts by the
    // ranks alone, in the same order and far cheaper.
    std::shared_ptr<const std::array<uint8_t, 128>> asciiRanks;

    std::string operator()(const std::string &name) const { return of(name); }
};

struct CatalogPlatform {
    // The user runtime's client; none while it is not open. Read on the main thread.
    std::function<std::shared_ptr<host::TovraClient>()> userClient;
    // Runs work off the main thread; by default a detached thread per request.
    std::function<void(std::function<void()>)> runInBackground;
    // Hands work back to the main thread (host::postToMain by default).
    std::function<void(std::function<void()>)> postToMain;
    // A case-insensitive, language-aware key of names; ICU's collator by default.
    std::function<NameKey()> makeNameKey;
    // After the catalogue's own successful action: the shell reloads the installed list.
    std::function<void()> installedChanged;
};

class StoreCatalog : public std::enable_shared_from_this<StoreCatalog> {
public:
    struct State {
        std::vector<StoreApp> apps; // filtered to this platform and sorted by display name
        size_t appsGeneration = 0;  // counts the times apps was replaced
        bool loading = false;
        std::optional<std::string> error;
        std::optional<std::string> actionError;
        std::set<std::string> installing;
        std::set<std::string> uninstalling;
        std::map<std::string, std::string> pluginLatest;
        std::map<std::string, std::string> installedPluginVersions;
    };

    static std::shared_ptr<StoreCatalog> create(CatalogPlatform platform);

    const State &state() const { return state_; }
    // Called on the main thread after every change of the state.
    void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }
    void clearActionError();

    // Each calls done (when given) on the main thread once the state is updated; the actions
    // with whether the runtime answered with success.
    void refresh(std::function<void()> done = {});
    void install(const std::string &appId, const std::string &version, std::function<void(bool)> done = {});
    void update(const std::string &appId, std::function<void(bool)> done = {});
    void uninstall(const std::string &appId, std::function<void(bool)> done = {});

    // {"id":"store","action":<action>,"params":<paramsJson>}, written compactly.
    static std::string envelope(std::string_view action, std::string_view paramsJson);
    // The user's text for a failed action's reply; none for a success.
    static std::optional<std::string> actionErrorText(std::string_view reply);
    // The listed entries of a "tovra.registry_index" reply, read in one pass; a failure gives its
    // message, and refused = true when it ends the refresh (an HTTP status other than 200, an
    // invalid registry URL), so that the plugin refreshes do not run.
    struct CatalogueReply {
        std::optional<std::vector<StoreApp>> apps;
        std::string error;
        bool refused = false;
    };
    static CatalogueReply catalogueFromReply(const std::string &reply, const NameKey &key, const std::string &language);
    // Keeps the entries published for "apple" and sorts them stably by their display name in
    // `language`.
    static std::vector<StoreApp> listed(std::vector<StoreApp> apps, const NameKey &key, const std::string &language);
    // The ICU collation used without a platform one: the interface language's (the root one
    // when it names none), letters and accents but not case, whatever the process locale.
    static NameKey defaultNameKey();

private:
    explicit StoreCatalog(CatalogPlatform platform);
    void changed();
    void dispatchVerb(std::string envelope, std::function<void(bool)> done);
    void refreshInstalledPlugins(std::shared_ptr<host::TovraClient> client, std::function<void()> done);

    CatalogPlatform platform_;
    State state_;
    std::function<void()> onChange_;
};

} // namespace tovra::store
