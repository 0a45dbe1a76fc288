// The runtime's ways to the host: secrets, notifications, the menubar title, tray items and
// navigation. Each builds its host verb's params in the host's order (members the tovra did
// not give are left out), calls the hook and reads the member of `data` it needs. Without a
// hook: FeatureNotAvailable; no reply or a failed one: Internal with a warning.
#pragma once

#include "core/api/core.h"

namespace tovra::api {

// The secret as compact JSON (a JSON string), or "null" when the host has none.
Result<std::string> secretsGet(Core &core, std::string_view appId, std::string_view key);
Status secretsSet(Core &core, std::string_view appId, std::string_view key, std::string_view value);
Status secretsDelete(Core &core, std::string_view appId, std::string_view key);
// The keys as a JSON array text; "[]" when the reply has none.
Result<std::string> secretsList(Core &core, std::string_view appId);

// `fields` holds what the tovra gave of title, body, url, id, at_ms, repeat and actions.
// With TOVRA_TEST_NOTIFY these work on the handle's in-memory store instead of the host.
Status notificationPost(Core &core, std::string_view appId, const json::Value &fields);
Status notificationCancel(Core &core, std::string_view appId, std::string_view id);
Result<std::string> notificationList(Core &core, std::string_view appId); // JSON array text
Result<std::string> notificationStatus(Core &core);
Result<bool> notificationRequestPermission(Core &core);

Status menubarSetTitle(Core &core, std::string_view appId, std::string_view title);
// `fields` holds what the tovra gave of tray_id, title, icon, icon_color, sparkline, menu,
// on_click and label_ir.
Status trayUpsert(Core &core, std::string_view appId, const json::Value &fields);
Status trayRemove(Core &core, std::string_view appId, std::string_view trayId);
Status navigatorOpen(Core &core, std::string_view fromAppId, std::string_view targetAppId, std::string_view path,
                     const json::Value *params);

} // namespace tovra::api
