#include "core/api/host_invoke.h"

#include "core/base/envelope.h"
#include "core/base/log.h"

#include <array>
#include <cstdlib>

namespace tovra::api {

namespace {

constexpr std::array<std::string_view, kHostVerbCount> kHostVerbNames = {
    "host.notification.post",
    "host.notification.cancel",
    "host.notification.list",
    "host.notification.status",
    "host.notification.request_permission",
    "host.menubar.set_title",
    "host.tray.upsert",
    "host.tray.remove",
    "host.navigator.open",
    "host.secrets.set",
    "host.secrets.get",
    "host.secrets.delete",
    "host.secrets.list",
    "host.install.confirm",
    "host.window.open",
    "host.window.close",
    "host.window.reload",
    "host.window.screenshot",
    "host.window.eval",
    "host.window.tap",
    "host.window.fill",
    "host.window.scroll",
    "host.window.open_remote",
    "host.daemon.spawn",
    "host.daemon.stop",
    "host.scheduler.rearm",
};

} // namespace

std::string_view hostVerbName(HostVerb v) { return kHostVerbNames[static_cast<size_t>(v)]; }

std::optional<HostVerb> hostVerbFromName(std::string_view name) {
    for (size_t i = 0; i < kHostVerbNames.size(); ++i)
        if (kHostVerbNames[i] == name)
            return static_cast<HostVerb>(i);
    return std::nullopt;
}

std::optional<std::string> HostHook::invoke(std::string_view verb, std::string_view paramsJson) const {
    Pair p = get();
    if (p.fn == nullptr)
        return std::nullopt;
    std::string verbText(verb);
    std::string paramsText(paramsJson);
    char *reply = p.fn(p.ctx, verbText.c_str(), paramsText.c_str());
    if (reply == nullptr)
        return std::nullopt;
    std::string copy(reply);
    std::free(reply);
    return copy;
}

Result<bool> callHostInvoke(const HostHook &hook, HostVerb verb, const json::Value &params) {
    if (!hook.present())
        return fail(Error::FeatureNotAvailable);
    auto reply = hook.invoke(hostVerbName(verb), json::toString(params));
    return reply.has_value() && replySucceeded(*reply);
}

Result<std::string> callHostInvokeReturning(const HostHook &hook, HostVerb verb, const json::Value &params) {
    if (!hook.present())
        return fail(Error::FeatureNotAvailable);
    std::string_view name = hostVerbName(verb);
    auto reply = hook.invoke(name, json::toString(params));
    if (!reply) {
        log::warning("bridge", "host-invoke " + std::string(name) + ": no reply");
        return fail(Error::Internal);
    }
    bool secret = name.starts_with("host.secrets.");
    if (!replySucceeded(*reply)) {
        // A failed secrets reply is described by its code alone; it could echo a value.
        std::string detail = *reply;
        if (secret) {
            Arena arena;
            detail = "code " + std::string(replyError(arena, *reply).code);
        }
        log::warning("bridge", "host-invoke " + std::string(name) + " failed: " + detail);
        return fail(Error::Internal);
    }
    log::debug("bridge", "host-invoke " + std::string(name) + " ok, " + std::to_string(reply->size()) + " bytes");
    return std::move(*reply);
}

} // namespace tovra::api
