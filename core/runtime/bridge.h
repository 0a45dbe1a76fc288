// What the bodies of the bridge actions share: the failure form of a reply, the parameter
// readers and the per-request Bridge whose methods are the actions. Internal to the runtime;
// the bodies live in bridge.cpp (state, router, dialogs), data_actions.cpp, settings_actions.cpp,
// notification_actions.cpp and tray.cpp.
#pragma once

#include "core/runtime/error_codes.h"
#include "core/runtime/runtime.h"

#include <expected>

namespace tovra::runtime {

struct Failure {
    std::string code;
    std::string message;
};

// The `data` JSON text of a successful action, or its code and message.
using Outcome = std::expected<std::string, Failure>;

inline std::unexpected<Failure> failWith(Error e) {
    return std::unexpected(Failure{std::string(errorCode(e)), std::string(errorName(e))});
}
inline std::unexpected<Failure> failWith(std::string_view code, std::string message) {
    return std::unexpected(Failure{std::string(code), std::move(message)});
}
inline std::unexpected<Failure> missing(std::string_view name) {
    return failWith("VALIDATION_MANIFEST", "missing params." + std::string(name));
}
inline std::unexpected<Failure> bad(std::string_view name) {
    return failWith("VALIDATION_MANIFEST", "bad params." + std::string(name));
}

// A required non-empty string parameter.
std::expected<std::string_view, Failure> requireString(const json::Value &params, std::string_view name);
// An optional string parameter: its value, the fallback when absent or null, or a failure
// when it is there with another kind.
std::expected<std::string_view, Failure> optionalString(const json::Value &params, std::string_view name,
                                                        std::string_view fallback);
// A required parameter of any kind (null included).
std::expected<const json::Value *, Failure> requireValue(const json::Value &params, std::string_view name);

std::string quoted(std::string_view s);

// A hook's JSON answer inserted into a reply: it must be JSON (an array when asked), or the
// reply would not be.
bool isJsonText(std::string_view text, bool array = false);

// The Tray root's id of a tray tovra's UI, else the app id.
std::string_view trayIdOf(const AppRecord &rec);

// What one bridge request carries, shared by the action bodies.
class Bridge {
public:
    Bridge(Runtime &rt, Arena &arena, std::string_view appId, const AppRef &app, uint64_t windowId,
           const json::Value &params)
        : rt_(rt), arena_(arena), appId_(appId), app_(app), windowId_(windowId), params_(params) {}

    Outcome run(vocabulary::Action action);

    // A confirmed dialog's onConfirm, to run once the tovra's mutex is released.
    std::optional<std::string> confirmedHandler;

private:
    Outcome setState();
    Outcome routerPush();
    Outcome routerPop();
    Outcome routerSetActive();
    Outcome getManifest();
    Outcome getUi();
    Outcome confirm();
    Outcome confirmClose(bool accept);
    Outcome open();
    Outcome setMenubarTitle();
    Outcome pluginsList();
    Outcome schedulerList();
    Outcome setLocale();

    // data_actions.cpp
    Outcome data(vocabulary::Action action);
    Outcome dataList(std::string_view collection, const json::Value &schema);
    Outcome dataSubscribe(std::string_view collection, const json::Value &schema);
    Outcome dataUnsubscribe();
    Outcome dataSearch();
    Outcome dataWrite(vocabulary::Action action, std::string_view collection);
    // settings_actions.cpp
    Outcome settingsGet();
    Outcome settingsSet();
    Outcome secrets(vocabulary::Action action);
    // notification_actions.cpp
    Outcome notify(bool scheduled);
    Outcome notifications(vocabulary::Action action);
    // tray.cpp
    Outcome trayUpsert();
    Outcome trayRemove();
    Outcome trayRefreshLabel();

    // A routed write with events, failing as the bridge reports it.
    std::expected<void, Failure> write(std::string_view path, const json::Value &value);
    std::string activeRouterKey();

    Runtime &rt_;
    Arena &arena_;
    std::string_view appId_;
    const AppRef &app_;
    uint64_t windowId_;
    const json::Value &params_;
};

} // namespace tovra::runtime
