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

} // namespace tovra::plugins::testing
