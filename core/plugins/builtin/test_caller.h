// A caller of a built-in's dispatch in tests: the calling tovra and the events it raised.
#pragma once

#include "core/plugins/plugin.h"

#include <string>
#include <vector>

namespace tovra::plugins::testing {

struct Caller {
    runtime::PluginCall call;
    std::vector<std::string> events; // "name|payload|source"

    explicit Caller(std::string_view appId = "app") {
        call.appId = appId;
        call.profile = "default";
        call.emit = [this](std::string_view name, std::string_view payload, std::string_view source) {
            events.push_back(std::string(name) + "|" + std::string(payload) + "|" + std::string(source));
        };
    }
    PluginHost host() const { return PluginHost{call.appId, call.profile, &call}; }

    template <class Dispatch>
    std::string run(Dispatch dispatch, void *state, std::string_view action, std::string_view params = "null") {
        auto r = dispatch(state, action, params, host());
        return r ? *r : std::string(errorName(r.error()));
    }
};

// The replies the built-ins' tests expect most.
inline constexpr std::string_view kOkTrue = R"({"ok":true,"data":{"ok":true}})";
inline std::string errorText(std::string_view code, std::string_view message) {
    return R"({"ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}
inline std::string invalid(std::string_view message) { return errorText("INVALID_PARAMS", message); }

} // namespace tovra::plugins::testing
