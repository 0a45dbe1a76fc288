// For the OAuth plugin's tests and benchmarks: a provider on 127.0.0.1 that records what it
// is sent, and a host whose secrets verbs keep the values in memory.
#pragma once

#include "core/api/core.h"
#include "core/api/host_adapters.h"
#include "core/base/json.h"
#include "core/net/test_http_server.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace tovra::plugins::oauth::testing {

using FakeProvider = net::testing::TestHttpServer;

// A host-invoke callback that keeps "<app_id>/<key>" values in memory.
struct SecretsHost {
    std::mutex mu;
    std::map<std::string, std::string> values;
    int calls = 0;

    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *self = static_cast<SecretsHost *>(ctx);
        Arena a;
        auto p = json::parse(a, params);
        std::string v = verb;
        std::string key = std::string(p->stringOr("app_id", "")) + "/" + std::string(p->stringOr("key", ""));
        std::string reply = R"({"ok":true,"data":{}})";
        std::lock_guard g(self->mu);
        ++self->calls;
        if (v == "host.secrets.set") {
            self->values[key] = std::string(p->stringOr("value", ""));
        } else if (v == "host.secrets.delete") {
            self->values.erase(key);
        } else if (v == "host.secrets.get") {
            auto it = self->values.find(key);
            std::string value = "null";
            if (it != self->values.end()) {
                value.clear();
                json::appendQuoted(value, it->second);
            }
            reply = R"({"ok":true,"data":{"value":)" + value + "}}";
        } else if (v == "host.secrets.list") {
            reply = R"({"ok":true,"data":{"keys":[]}})";
        }
        return strdup(reply.c_str());
    }

    std::optional<std::string> get(const std::string &key) {
        std::lock_guard g(mu);
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void put(const std::string &key, std::string value) {
        std::lock_guard g(mu);
        values[key] = std::move(value);
    }
};

// The secrets group as the core wires it: the host adapters over a host-invoke callback.
inline runtime::SecretHooks adapterSecrets(api::Core &core) {
    api::Core *c = &core;
    runtime::SecretHooks s;
    s.get = [c](std::string_view app, std::string_view key) { return api::secretsGet(*c, app, key); };
    s.set = [c](std::string_view app, std::string_view key, std::string_view v) {
        return api::secretsSet(*c, app, key, v);
    };
    s.remove = [c](std::string_view app, std::string_view key) { return api::secretsDelete(*c, app, key); };
    s.list = [c](std::string_view app) { return api::secretsList(*c, app); };
    return s;
}

} // namespace tovra::plugins::oauth::testing
