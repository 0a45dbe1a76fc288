// The runtime: the loaded tovras, their state trees and windows, and the bridge that runs
// the actions tovra code calls. It owns no thread; every operation runs on its caller's.
//
// Locks, always taken in this order and never held across a hook, a sink or storage
// unless said so:
//   a tovra's mutex   — held around each bridge action of that tovra (hooks, sinks and
//                       storage may run under it); one per app id, freed only with the
//                       runtime, so nothing that holds one can see it freed;
//   mutex_ (runtime)  — the apps map, the app state map, the window map, the locale, the
//                       pending confirmations and the tovra-mutex table; held only for
//                       lookups and small changes;
//   a tray record's   — AppRecord::trayMu, across one label refresh (hooks and storage
//                       run under it, never the runtime's mutex or a sink);
//   subscriptions     — inside SubscriptionRegistry, held only to copy or change the list
//                       (nothing is taken under it, so a window's sink lock may be held);
//   a state tree's    — inside StateTree;
//   a window's sink   — held while its sink runs and while the sink is set or cleared, so
//                       no sink call runs or starts once detach has returned.
//
// Records are shared: whoever found one under mutex_ holds a reference (an AppRef) for as
// long as it uses it, so a reinstall or quit never frees a record that a running action,
// script or job still reads; the last reference frees it.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/ulid.h"
#include "core/vocabulary/action.h"
#include "core/runtime/hooks.h"
#include "core/vocabulary/limits.h"
#include "core/runtime/state_tree.h"
#include "core/runtime/subscriptions.h"
#include "core/storage/storage_interface.h"

#include <algorithm>
#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovra::runtime {

using WindowSinkFn = void (*)(void *ctx, const char *eventJson);

// A loaded tovra. Immutable once built, apart from the flags marked otherwise.
struct AppRecord {
    std::string appId;
    std::string packageText; // compact JSON of the stored package
    Arena arena;             // holds `package`
    json::Value package;     // parsed once at install
    std::vector<PluginVersion> pluginVersions; // namespace → version chosen at install
    std::atomic<bool> visible{false};          // window.set_visibility; read by "visible" jobs
    bool isTray = false;                       // the UI root is a Tray

    // The params text of the last "host.tray.upsert" the builder sent; trayMu is held
    // across each whole refresh, so refreshes of one tovra reach the host in order.
    std::mutex trayMu;
    std::string trayParams;

    const json::Value &manifest() const { return *package.find("manifest"); }

    // The UI as renderers get it (confirm template and defaults merged), made on first use
    // by Runtime::servedUi and kept: it follows from the package alone, so it never changes.
    struct ServedUi {
        Arena arena; // holds tree
        json::Value tree;
        std::string text;
    };
    mutable std::once_flag servedOnce;
    mutable std::unique_ptr<const ServedUi> served; // none: servedError says why
    mutable Error servedError = Error::Internal;
};
using AppRef = std::shared_ptr<AppRecord>;

struct Window {
    uint64_t id = 0;
    std::string appId;
    std::string role;
    std::shared_ptr<StateTree> tree; // manifest, form and the other window-only members

    std::mutex sinkMutex;
    WindowSinkFn sink = nullptr; // guarded by sinkMutex
    void *sinkCtx = nullptr;     // guarded by sinkMutex
    std::atomic<bool> live{false};
    // Between an attach and the next detach or end. Cleared before the window's
    // subscriptions are dropped, so a subscription added meanwhile sees it and undoes itself.
    std::atomic<bool> attached{false};
    uint64_t detachedSeq = 0; // order of its last detach; guarded by the runtime's mutex
};

// Detached windows kept per tovra for a later attach to reuse; older ones end.
inline constexpr size_t kDetachedWindowsKept = 32;

struct RuntimeOptions {
    vocabulary::Limits limits = vocabulary::kDefaultLimits;
    std::string profile = "default";
    // Borrowed; null when absent. Outlive the runtime.
    storage::StorageInterface *storage = nullptr;
    storage::SettingsInterface *settings = nullptr;
    storage::VectorInterface *vector = nullptr;
    Hooks hooks;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    const vocabulary::Limits &limits() const { return limits_; }
    const std::string &profile() const { return profile_; }
    std::string locale() const;

    // ---- lifecycle ----

    // Loads a package into the apps map, replacing a loaded record of the same id (which
    // lives on while references to it remain). The app state and windows stay as they are.
    // Errors: the validator's, ResourceTooLarge, ValidationManifest, NotFoundPlugin,
    // PluginVersionUnsatisfied, OutOfMemory.
    Status installTovra(std::string_view packageText);
    // The same for a package text that the caller has just validated (the install pipeline):
    // the validator hook is not run again. The size and manifest id are still checked.
    // `parsed`, when given, is that text's tree: it is copied instead of parsing the text.
    Status installValidatedTovra(std::string_view packageText, const json::Value *parsed = nullptr);
    // Loaded → nothing; else load through the package loader and create the app state.
    // Errors: NotFoundTovra (no loader, or not installed), Internal (loader failed), or
    // the install's error.
    Status launchApp(std::string_view appId);
    // Ends the tovra's windows, removes its tray item, drops its record, app state and
    // pending confirmation. Takes the tovra's mutex.
    void quitApp(std::string_view appId);
    bool isLoaded(std::string_view appId) const;
    // A reference that keeps the record alive; null when not loaded.
    AppRef beginAppActivity(std::string_view appId) const;
    std::optional<std::string> resolvedPluginVersion(std::string_view appId, std::string_view ns) const;
    Result<std::string> dupePackageJson(std::string_view appId) const;
    // The visible flag of a loaded tovra; false when it is not loaded.
    bool setVisible(std::string_view appId, bool visible);
    bool isVisible(std::string_view appId) const;

    // ---- windows ----

    // The window of that tovra and role, reused when it exists (its id and tree kept, its
    // sink replaced), else a new one; launches the tovra first. Role "" means "main".
    Result<uint64_t> attachWindow(std::string_view appId, std::string_view role, WindowSinkFn sink, void *sinkCtx);
    // Clears the sink; the record stays so a later attach of the same app and role reuses
    // it, as long as it is among the tovra's kDetachedWindowsKept most recently detached
    // windows (older detached ones end). When it returns, no call of the old sink is running
    // or will start.
    void detachWindow(uint64_t windowId);
    // detachWindow while the window's sink context is still sinkCtx; when another attach has
    // replaced it since, that attach keeps its sink and the window's subscriptions.
    void detachWindowOf(uint64_t windowId, void *sinkCtx);
    // Removes the window and its tree (transient windows).
    void endWindow(uint64_t windowId);
    // Among the tovra's windows those with a live sink first, then the highest id; 0 when
    // it has none.
    uint64_t focusedWindow(std::string_view appId) const;
    std::string windowApp(uint64_t windowId) const; // "" when unknown

    // ---- state ----

    // Routed write: a path under state, settings or t goes to the tovra's tree and every
    // window of it, any other to the one window's tree. Refused, with the message of the
    // refusal, for an unknown window, a bad or overlong path or a dropped write.
    std::expected<void, std::string> mutateState(uint64_t windowId, std::string_view path, const json::Value &value,
                                                 bool emit);
    // Replaces a namespace without events; `state` only gains the members it lacks.
    // False for an unknown window, a bad namespace name or a value that is not an object.
    bool bootstrapNamespace(uint64_t windowId, std::string_view ns, const json::Value &value);
    // The window's merged state as compact JSON: state, settings and t of the tovra, then
    // the window's own members; the manifest only when asked for. None for an unknown window.
    std::optional<std::string> snapshotWindow(uint64_t windowId, bool withManifest) const;
    // A read of the tovra's app tree (no window needed).
    std::optional<json::Value> readAppState(Arena &out, std::string_view appId, std::string_view path) const;

    // ---- bridge ----

    // Runs one request envelope for a tovra and window (0: its focused window) and
    // answers the reply envelope with the request's id. Fails only when no reply can be
    // written (OutOfMemory).
    Result<std::string> handleBridgeRequest(Arena &arena, uint64_t windowId, std::string_view appId,
                                            std::string_view requestText);
    // One of the 41 actions, or "<ns>.<verb>" of a registered plugin namespace.
    bool knowsAction(std::string_view action) const;
    // Whether the name is a registered plugin's action rather than one of the runtime's own.
    bool isPluginAction(std::string_view action) const;
    // A plugin action that waits for the user (plugin_registry.h: waitsForUser).
    bool waitsForUserAction(std::string_view action) const;
    // The UI served to renderers: the confirm template and the component and toast
    // defaults merged in, compact. NotFoundTovra, NotFoundField (no ui), Internal.
    Result<std::string> getTovraUi(std::string_view appId) const;
    // The same UI, text and tree, shared: the pointer keeps its record alive. NotFoundTovra,
    // NotFoundField (no UI), Internal, OutOfMemory.
    Result<std::shared_ptr<const AppRecord::ServedUi>> servedUi(std::string_view appId) const;

    // A plugin event queued on the loop, handed to the plugin-event hook (nothing without
    // it). The runtime's own wake-up for writes from outside comes this way too.
    void dispatchPluginEvent(std::string_view name, std::string_view payload, std::string_view source,
                             std::string_view version);

    // ---- data changes ----

    // The provider's change notification. With an app id and collection (a record write,
    // on the writing thread, outside the provider's lock) it sends one invalidate event to
    // every subscription of that collection and refreshes a tray tovra's label. With empty
    // names it comes from SQLite's commit hook, inside the commit and under the provider's
    // lock: then it only marks the change and queues a wake-up on the loop, which later
    // sends {"kind":"full","origin":"external"} to every subscription.
    void onProviderNotify(std::string_view appId, std::string_view collection, std::string_view hint);
    // {this, onProviderNotify, present}, for the provider and for endWrite.
    storage::NotifyHook notifyHook();
    // Sends the invalidations of the writes from outside marked since the last call; nothing
    // when none was. Run by the loop; never call it under the provider's lock.
    void deliverExternalChanges();
    size_t subscriptionCount() const { return subs_.size(); }

    // ---- tray ----

    // Builds a tray tovra's item from its UI and app state and sends "host.tray.upsert"
    // when the params differ from the last ones sent (always with `force`). Answers whether
    // it sent. Not a tray tovra, no tray hook or a failed evaluation: nothing is sent.
    bool refreshTray(std::string_view appId, bool force = false);

    // Whether a watcher wants the development request log (any thread).
    std::atomic<bool> devRequestLog{false};

private:
    friend class Bridge;

    std::mutex &tovraMutex(std::string_view appId);
    void quitLocked(std::string_view appId);     // the tovra's mutex is held
    Result<AppRef> buildRecord(std::string_view packageText, bool validate = true,
                               const json::Value *parsed = nullptr);
    void putRecord(AppRef rec);
    Status launchUnlocked(std::string_view appId);
    std::shared_ptr<StateTree> appTree(std::string_view appId); // created when absent
    std::shared_ptr<StateTree> makeAppTree(const AppRecord &rec);
    std::shared_ptr<Window> findWindow(uint64_t windowId) const;
    // Ends the tovra's detached windows beyond the kDetachedWindowsKept most recent, counting
    // `detached` (just detached) as the newest.
    void trimDetached(const std::shared_ptr<Window> &detached);
    // What ending a window does once it is out of the window map.
    void finishEnd(Window &w);
    std::vector<std::shared_ptr<Window>> windowsOf(std::string_view appId) const;
    uint64_t focusedLocked(std::string_view appId) const;
    // A window id of that tovra, or its focused window when the id names no window of it.
    uint64_t resolveWindow(std::string_view appId, uint64_t windowId) const;
    void setLocale(std::string_view locale);
    Result<std::string> runPluginAction(std::string_view id, std::string_view appId, std::string_view ns,
                                        std::string_view verb, const json::Value &params);

    // Writes tokens/value as routed; NoSession for a window write without a window.
    // Answers whether the write was stored.
    Result<bool> routeWrite(std::string_view appId, uint64_t windowId, const std::vector<std::string> &tokens,
                            std::string_view path, const json::Value &value, bool emit);
    void emitTo(const std::vector<std::shared_ptr<Window>> &windows, std::string_view path,
                const json::Value &value);
    int64_t now() const;
    std::string freshId() { return ids_.next(std::max<int64_t>(0, now())); }

    // Record writes of the data actions: the reminder bindings of the collection.
    // `recordJson` is the written record, or "" after a delete of `deletedId`.
    void applyReminders(const AppRecord &rec, std::string_view collection, std::string_view recordJson,
                        std::string_view deletedId);
    // The list reply text of a collection for the tray builder's rows, without validation.
    std::optional<std::string> trayDataQuery(std::string_view appId, std::string_view collection,
                                             std::string_view queryJson);
    void sendInvalidations(std::string_view key, std::string_view hint);
    void emitPluginEvent(std::string_view name, std::string_view payload, std::string_view source);

    vocabulary::Limits limits_;
    std::string profile_;
    storage::StorageInterface *storage_;
    storage::SettingsInterface *settings_;
    storage::VectorInterface *vector_;
    Hooks hooks_;
    IdGenerator ids_; // router entry ids and the other identifiers the runtime hands out

    mutable std::mutex mutex_;
    std::string locale_ = "en";
    std::unordered_map<std::string, AppRef> apps_;
    std::unordered_map<std::string, std::shared_ptr<StateTree>> appStates_;
    std::map<uint64_t, std::shared_ptr<Window>> windows_;
    uint64_t nextWindowId_ = 1;
    uint64_t detachSeq_ = 0;
    std::unordered_map<std::string, std::string> pendingConfirm_; // app id → onConfirm JSON
    std::unordered_map<std::string, std::unique_ptr<std::mutex>> tovraMutexes_;

    SubscriptionRegistry subs_;
    std::atomic<bool> externalPending_{false}; // a write from outside awaits its invalidations
};

} // namespace tovra::runtime
