// Settings values (one JSON value per app id and key) and the background-active flags.
#include "core/storage/provider.h"

namespace tovra::storage {

Result<std::string> Provider::settingsGet(std::string_view appId, std::string_view key) {
    std::lock_guard g(mu_);
    auto stmt = TRY(cached("SELECT value_json FROM tovra_settings WHERE app_id = ? AND key = ?"));
    TRY_STATUS(stmt.bindText(1, appId));
    TRY_STATUS(stmt.bindText(2, key));
    if (!TRY(stmt.step()))
        return std::string("null");
    return std::string(stmt.text(0));
}

Status Provider::settingsSet(std::string_view appId, std::string_view key, std::string_view valueJson) {
    std::lock_guard g(mu_);
    OwnWrite frame(*this); // a settings write raises no hint, not even through the commit hook
    int64_t nowMs = now();
    auto stmt = TRY(cached("INSERT INTO tovra_settings(app_id, key, value_json, updated_at)\nVALUES(?,?,?,?)\n"
                           "ON CONFLICT(app_id, key) DO UPDATE\n"
                           "  SET value_json = excluded.value_json, updated_at = excluded.updated_at"));
    TRY_STATUS(stmt.bindText(1, appId));
    TRY_STATUS(stmt.bindText(2, key));
    TRY_STATUS(stmt.bindText(3, valueJson));
    TRY_STATUS(stmt.bindInt(4, nowMs));
    return stmt.run();
}

Status Provider::setBackgroundActive(std::string_view appId, bool active, int64_t updatedAt) {
    std::lock_guard g(mu_);
    auto stmt = TRY(cached("INSERT INTO app_background (app_id, active, updated_at) VALUES (?, ?, ?)\n"
                           "  ON CONFLICT(app_id) DO UPDATE SET active = excluded.active, updated_at = "
                           "excluded.updated_at"));
    TRY_STATUS(stmt.bindText(1, appId));
    TRY_STATUS(stmt.bindInt(2, active ? 1 : 0));
    TRY_STATUS(stmt.bindInt(3, updatedAt));
    return stmt.run();
}

bool Provider::isBackgroundActive(std::string_view appId) {
    std::lock_guard g(mu_);
    auto stmt = cached("SELECT active FROM app_background WHERE app_id = ?");
    if (!stmt || !stmt->bindText(1, appId))
        return false;
    auto row = stmt->step();
    return row && *row && stmt->integer(0) != 0;
}

} // namespace tovra::storage
