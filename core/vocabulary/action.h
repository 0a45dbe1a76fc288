// The 41 bridge actions that tovra code may call, with the permission each needs. The same
// set is what a UI handler may name and what the socket-verb dispatcher hands to the bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::vocabulary {

class Action {
public:
    enum Id : uint8_t {
        DataList,
        DataGet,
        DataCreate,
        DataUpdate,
        DataDelete,
        DataUpsert,
        DataSearch,
        DataSubscribe,
        DataUnsubscribe,
        SettingsGet,
        SettingsSet,
        SecretsGet,
        SecretsSet,
        SecretsDelete,
        SecretsList,
        TovraGetManifest,
        TovraGetUi,
        AppToast,
        AppConfirm,
        AppConfirmAccept,
        AppConfirmDismiss,
        AppNotify,
        NotificationsSchedule,
        NotificationsCancel,
        NotificationsList,
        NotificationsStatus,
        NotificationsRequestPermission,
        WindowSetMenubarTitle,
        TrayUpsert,
        TrayRemove,
        TrayRefreshLabel,
        SetState,
        RouterPush,
        RouterPop,
        RouterSetActive,
        TovraOpen,
        PluginsList,
        RuntimeQuitApp,
        RuntimeLaunchApp,
        RuntimeSetLocale,
        SchedulerList,
    };
    static constexpr size_t kCount = 41;

    constexpr Action(Id id) : id_(id) {}
    constexpr Id id() const { return id_; }
    constexpr bool operator==(const Action &) const = default;

    // Exactly the 41 names, compared byte for byte; anything else is none.
    static std::optional<Action> parse(std::string_view name);
    // "data.list" and so on.
    std::string_view name() const;
    // The permission the manifest must grant ("data:read"...), or "" when none is needed.
    std::string_view permission() const;

private:
    Id id_;
};

inline bool isBridgeAction(std::string_view name) { return Action::parse(name).has_value(); }

} // namespace tovra::vocabulary
