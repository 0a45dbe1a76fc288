// What the runtime needs from the layers around it: the host adapters, the package loader,
// the plugin registry and the event paths. core/api fills the table once, before the
// runtime is shared between threads, and it is not changed afterwards (a hook that must
// be switched off at close checks its own flag inside). Every hook is optional: an action
// that needs a missing one answers FEATURE_NOT_AVAILABLE, the other users skip it.
//
// Hooks may be called from any thread, several at once, and while the calling tovra's
// mutex is held; never under the runtime's own mutexes. They must not call back into the
// runtime's bridge on the same thread.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::runtime {

struct PluginVersion {
    std::string ns;
    std::string version;
};

// Secrets group ("host.secrets.*"). get answers the stored value as JSON text (a string,
// or null); list a JSON array text of keys.
struct SecretHooks {
    std::function<Result<std::string>(std::string_view appId, std::string_view key)> get;
    std::function<Status(std::string_view appId, std::string_view key, std::string_view value)> set;
    std::function<Status(std::string_view appId, std::string_view key)> remove;
    std::function<Result<std::string>(std::string_view appId)> list;
    bool present() const { return get && set && remove && list; }
};

// One plugin action as the runtime hands it to the registry: who calls, which entry, and
// the host services the plugin may use while it runs.
struct PluginCall {
    std::string_view appId;
    std::string_view profile;
    std::string_view ns;
    std::string_view version; // the one chosen at install; "" = the highest registered
    std::string_view action;  // the text after the namespace's dot
    std::string_view paramsJson;
    // Level 0 debug, 1 info, 2 warning, 3 error; written as "[plugin] <message>".
    std::function<void(int level, std::string_view message)> log;
    // An event the plugin raises; queued on the loop, never run under the action's locks.
    std::function<void(std::string_view name, std::string_view payload, std::string_view source)> emit;
    // The runtime's secrets group when it has one; it lives as long as the runtime.
    const SecretHooks *secrets = nullptr;
    // Whether the calling tovra's manifest grants a permission, for plugins whose actions
    // each need one.
    std::function<bool(std::string_view permission)> grants;
    // A built-in action that waits for the user (waitsForUser): run without the plugin's lock.
    bool waitsForUser = false;
};

struct Hooks {
    // Package loader: the stored package text of a tovra, none when it is not installed,
    // or the storage error.
    std::function<Result<std::optional<std::string>>(std::string_view appId)> loadPackage;

    // Full package validation with the runtime's limits; without it the runtime checks
    // only the shape it relies on (an object whose manifest has a string id).
    std::function<Status(std::string_view packageText)> validatePackage;

    // Plugin registry. list: every registered (namespace, highest version), in registry
    // order. hasNamespace: whether any version of it is registered. resolve: the highest
    // registered version satisfying a range ("" = any), none when none does.
    std::function<std::vector<PluginVersion>()> pluginList;
    std::function<bool(std::string_view ns)> pluginHasNamespace;
    std::function<std::optional<std::string>(std::string_view ns, std::string_view range)> pluginResolve;
    // Asked once when no registered version satisfies a tovra's requirement; true when it
    // registered one.
    std::function<bool(std::string_view ns, std::string_view range)> provisionPlugin;
    // Runs a plugin action: the plugin's reply envelope without id ({"ok":...});
    // NotFoundPlugin when no entry of that namespace and version is registered.
    std::function<Result<std::string>(const PluginCall &call)> pluginDispatch;

    // Plugin events: the direct hook (runs event jobs on the calling thread) and the
    // asynchronous one, which queues on the loop and never waits.
    using EventFn = std::function<void(std::string_view name, std::string_view payload, std::string_view source,
                                       std::string_view version)>;
    EventFn pluginEvent;
    EventFn enqueueEvent;
    // Queues an event like enqueueEvent, but never waits for a lock that a thread may hold
    // while it waits for storage: it runs inside a database commit, under the provider's
    // lock. enqueueEvent stands in when it is unset.
    EventFn enqueueEventNoWait;

    // Host adapters ("host.menubar.set_title" and the rest). Status hooks fail with
    // FeatureNotAvailable when the host has no callback and Internal when it failed.
    std::function<Status(std::string_view appId, std::string_view title)> menubarSetTitle;
    // "host.tray.upsert": `fields` holds what is given of tray_id, title, icon,
    // icon_color, sparkline, menu, on_click and label_ir.
    std::function<Status(std::string_view appId, const json::Value &fields)> trayUpsert;
    std::function<Status(std::string_view appId, std::string_view trayId)> trayRemove;
    // "host.navigator.open" {from_app_id, target_app_id, path, params}; path "" and
    // params null are left out.
    std::function<Status(std::string_view fromAppId, std::string_view targetAppId, std::string_view path,
                         const json::Value *params)>
        navigatorOpen;

    using Secrets = SecretHooks;
    Secrets secrets;

    // Notification group ("host.notification.*"). list answers a JSON array text of ids,
    // status one of "granted", "denied", "provisional", "notDetermined".
    struct Notifications {
        // `fields` holds what the tovra gave of title, body, url, id, at_ms, repeat, actions.
        std::function<Status(std::string_view appId, const json::Value &fields)> post;
        std::function<Status(std::string_view appId, std::string_view id)> cancel;
        std::function<Result<std::string>(std::string_view appId)> list;
        std::function<Result<std::string>()> status;
        std::function<Result<bool>()> requestPermission;
        bool present() const { return post && cancel && list && status && requestPermission; }
    } notifications;

    // The handler path: runs a handler (an action object or a list) for a window of a
    // tovra and answers its reply text. Used to run a confirmed dialog's onConfirm.
    std::function<Result<std::string>(uint64_t windowId, std::string_view appId, std::string_view handlerJson)>
        runHandler;

    // Prop resolution of one UI node (core/api sets it over the UI evaluator): every
    // expression of `props` evaluated against `root`, each prop coerced to its component
    // kind. `rows` answers a collection's list reply text for the `data` expressions.
    // Without it the tray builder takes props as written.
    using RowsFn = std::function<std::optional<std::string>(std::string_view collection, std::string_view queryJson)>;
    std::function<Result<json::Value>(Arena &arena, std::string_view type, const json::Value &props,
                                      const json::Value &root, const RowsFn &rows)>
        resolveProps;

    // Unix milliseconds; the system clock when unset.
    std::function<int64_t()> nowMs;
};

} // namespace tovra::runtime
