#include "Tovra/Runtime/host_handlers.h"

#include "Tovra/Automation/automation_verbs.h"
#include "Tovra/Runtime/rpc_codec.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Services/service_verbs.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace tovra::host {

namespace {

constexpr std::array<std::string_view, 26> kVerbs = {
    "host.notification.post", "host.notification.cancel", "host.notification.list",
    "host.notification.status", "host.notification.request_permission", "host.menubar.set_title",
    "host.tray.upsert", "host.tray.remove", "host.navigator.open",
    "host.secrets.set", "host.secrets.get", "host.secrets.delete",
    "host.secrets.list", "host.install.confirm", "host.window.open",
    "host.window.close", "host.window.reload", "host.window.screenshot",
    "host.window.eval", "host.window.tap", "host.window.fill",
    "host.window.scroll", "host.window.open_remote", "host.daemon.spawn",
    "host.daemon.stop", "host.scheduler.rearm",
};

std::mutex verbsLock;
std::map<std::string, HostHandlers::VerbHandler> &registered() {
    static auto *m = new std::map<std::string, HostHandlers::VerbHandler>();
    return *m;
}

HostError missing() { return {HostError::Kind::missingParam, {}}; }

HostResult daemonSpawn(Arena &arena, const json::Value &params, RuntimeSupervisor &sup) {
    const json::Value *dataDir = params.findString("data_dir");
    const json::Value *socket = params.findString("socket");
    if (dataDir == nullptr || socket == nullptr)
        return missing();
    std::string label(params.stringOr("label", ""));
    const json::Value *noJobs = params.find("no_jobs");
    bool nj = noJobs && noJobs->isBool() && noJobs->asBool();
    int32_t id = sup.startDevRuntime(std::string(dataDir->asString()), std::string(socket->asString()), label, nj);
    if (id <= 0)
        return HostError{HostError::Kind::internal_, "dev runtime start failed"};
    json::Value data = json::Value::object();
    data.append(arena, "pid", json::Value::integer(id));
    return data;
}

HostResult daemonStop(Arena &arena, const json::Value &params, RuntimeSupervisor &sup) {
    const json::Value *pid = params.find("pid");
    if (pid == nullptr)
        return missing();
    auto id = static_cast<int32_t>(static_cast<uint32_t>(rpc::coerceId(*pid)));
    if (id <= 0)
        return missing();
    sup.stopById(id);
    json::Value data = json::Value::object();
    data.append(arena, "stopped", json::Value::boolean(true));
    return data;
}

} // namespace

namespace HostHandlers {

void registerVerb(const std::string &verb, VerbHandler handler) {
    std::lock_guard lock(verbsLock);
    registered()[verb] = std::move(handler);
}

HostResult dispatch(Arena &arena, const std::string &verb, const json::Value &params, const std::string &scope,
                    RuntimeSupervisor &supervisor) {
    VerbHandler handler;
    {
        std::lock_guard lock(verbsLock);
        if (auto it = registered().find(verb); it != registered().end())
            handler = it->second;
    }
    if (handler)
        return handler(arena, params, scope);
    if (auto r = dispatchServiceVerb(arena, verb, params))
        return std::move(*r);
    if (auto r = dispatchAutomationVerb(arena, verb, params, scope))
        return std::move(*r);
    if (verb == "host.daemon.spawn")
        return daemonSpawn(arena, params, supervisor);
    if (verb == "host.daemon.stop")
        return daemonStop(arena, params, supervisor);
    if (verb == "host.scheduler.rearm") {
        supervisor.rearmAll();
        return json::Value::null();
    }
    for (std::string_view v : kVerbs)
        if (v == verb)
            return HostError{HostError::Kind::internal_, "not available: " + verb};
    return HostError{HostError::Kind::unknownVerb, verb};
}

HostResult dispatch(Arena &arena, const std::string &verb, const json::Value &params, const std::string &scope) {
    return dispatch(arena, verb, params, scope, RuntimeSupervisor::shared());
}

std::string replyText(const HostResult &result) {
    if (const auto *data = std::get_if<json::Value>(&result)) {
        std::string out = R"({"ok":true,"data":)";
        json::write(*data, out);
        out.push_back('}');
        return out;
    }
    const HostError &e = std::get<HostError>(result);
    std::string_view code;
    std::string message;
    switch (e.kind) {
    case HostError::Kind::unknownVerb:
        code = "UNKNOWN_VERB";
        message = "unknown verb: " + e.text;
        break;
    case HostError::Kind::internal_:
        code = "INTERNAL";
        message = e.text;
        break;
    case HostError::Kind::missingParam:
        code = "VALIDATION_MANIFEST";
        message = "missing required param";
        break;
    case HostError::Kind::notFoundTovra:
        code = "NOT_FOUND_TOVRA";
        message = e.text;
        break;
    }
    std::string out = R"({"ok":false,"error":{"code":")";
    out += code;
    out += R"(","message":)";
    json::appendQuoted(out, message);
    out += "}}";
    return out;
}

std::string answer(const std::string &verb, const char *paramsJson, const std::string &scope,
                   RuntimeSupervisor &supervisor) {
    Arena arena;
    json::Value params = json::Value::object();
    if (auto parsed = json::parse(arena, paramsJson ? paramsJson : "{}"); parsed && parsed->isObject())
        params = *parsed;
    try {
        return replyText(dispatch(arena, verb, params, scope, supervisor));
    } catch (const std::bad_alloc &) {
        return R"({"ok":false,"error":{"code":"INTERNAL","message":"encode failed"}})";
    }
}

} // namespace HostHandlers

extern "C" char *localHostInvoke(void *ctx, const char *verb, const char *paramsJson) {
    if (verb == nullptr)
        return nullptr;
    auto *box = static_cast<HostInvokeScope *>(ctx);
    std::string scope = box ? box->scope : "default";
    RuntimeSupervisor &sup = box && box->supervisor ? *box->supervisor : RuntimeSupervisor::shared();
    std::string reply = HostHandlers::answer(verb, paramsJson, scope, sup);
    char *out = static_cast<char *>(std::malloc(reply.size() + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, reply.data(), reply.size() + 1);
    return out;
}

} // namespace tovra::host
