// The path from the core to its host: one callback with a context, called with a host verb
// name and a JSON parameter text, answering a reply envelope without id ({"ok":...}).
#pragma once

#include "core/base/error.h"
#include "core/base/json.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::api {

using HostInvokeFn = char *(*)(void *ctx, const char *verb, const char *paramsJson);

// The 26 host verbs, in the order the host numbers them.
enum class HostVerb : uint8_t {
    NotificationPost,
    NotificationCancel,
    NotificationList,
    NotificationStatus,
    NotificationRequestPermission,
    MenubarSetTitle,
    TrayUpsert,
    TrayRemove,
    NavigatorOpen,
    SecretsSet,
    SecretsGet,
    SecretsDelete,
    SecretsList,
    InstallConfirm,
    WindowOpen,
    WindowClose,
    WindowReload,
    WindowScreenshot,
    WindowEval,
    WindowTap,
    WindowFill,
    WindowScroll,
    WindowOpenRemote,
    DaemonSpawn,
    DaemonStop,
    SchedulerRearm,
};
constexpr size_t kHostVerbCount = 26;

// "host.notification.post" and so on.
std::string_view hostVerbName(HostVerb v);
std::optional<HostVerb> hostVerbFromName(std::string_view name);

// The callback and its context, always read and replaced together.
class HostHook {
public:
    struct Pair {
        HostInvokeFn fn = nullptr;
        void *ctx = nullptr;
    };
    void set(HostInvokeFn fn, void *ctx) {
        std::lock_guard lock(mutex_);
        pair_ = {fn, ctx};
    }
    Pair get() const {
        std::lock_guard lock(mutex_);
        return pair_;
    }
    bool present() const { return get().fn != nullptr; }

    // Calls the host; nullopt when there is no hook or the host gave no reply. The host's
    // malloc'd text is copied and freed here.
    std::optional<std::string> invoke(std::string_view verb, std::string_view paramsJson) const;

private:
    mutable std::mutex mutex_;
    Pair pair_;
};

// Whether the host answered with success. Without a hook: FeatureNotAvailable.
Result<bool> callHostInvoke(const HostHook &hook, HostVerb verb, const json::Value &params);

// The whole reply text of a successful call. Without a hook FeatureNotAvailable; no reply or
// a failed one: a warning and Internal. Replies are never logged in full: they may hold secrets.
Result<std::string> callHostInvokeReturning(const HostHook &hook, HostVerb verb, const json::Value &params);

} // namespace tovra::api
