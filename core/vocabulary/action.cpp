#include "core/vocabulary/action.h"

#include <array>

namespace tovra::vocabulary {

namespace {

struct Row {
    std::string_view name;
    std::string_view permission;
};

// In the order of Action::Id.
constexpr std::array<Row, Action::kCount> kRows{{
    {"data.list", "data:read"},
    {"data.get", "data:read"},
    {"data.create", "data:write"},
    {"data.update", "data:write"},
    {"data.delete", "data:write"},
    {"data.upsert", "data:write"},
    {"data.search", "data:search"},
    {"data.subscribe", "data:read"},
    {"data.unsubscribe", "data:read"},
    {"settings.get", "settings:read"},
    {"settings.set", "settings:write"},
    {"secrets.get", "secrets:read"},
    {"secrets.set", "secrets:write"},
    {"secrets.delete", "secrets:write"},
    {"secrets.list", "secrets:read"},
    {"tovra.getManifest", ""},
    {"tovra.getUi", ""},
    {"app.toast", ""},
    {"app.confirm", ""},
    {"app.confirm.accept", ""},
    {"app.confirm.dismiss", ""},
    {"app.notify", "notifications:post"},
    {"notifications.schedule", "notifications:post"},
    {"notifications.cancel", "notifications:post"},
    {"notifications.list", "notifications:post"},
    {"notifications.status", "notifications:post"},
    {"notifications.requestPermission", "notifications:post"},
    {"window.setMenubarTitle", ""},
    {"tray.upsert", ""},
    {"tray.remove", ""},
    {"tray.refresh_label", ""},
    {"setState", ""},
    {"router.push", ""},
    {"router.pop", ""},
    {"router.set_active", ""},
    {"tovra.open", ""},
    {"plugins.list", ""},
    {"runtime.quit_app", ""},
    {"runtime.launch_app", ""},
    {"runtime.set_locale", ""},
    {"scheduler.list", ""},
}};

} // namespace

std::optional<Action> Action::parse(std::string_view name) {
    // Every name is 8 to 31 bytes, which rules out most foreign verbs without a scan.
    if (name.size() < 8 || name.size() > 31)
        return std::nullopt;
    for (size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].name == name)
            return Action(static_cast<Id>(i));
    return std::nullopt;
}

std::string_view Action::name() const { return kRows[id_].name; }

std::string_view Action::permission() const { return kRows[id_].permission; }

} // namespace tovra::vocabulary
