#include "Tovra/TovraWindow/window_content.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Services/notifications.h"
#include "Tovra/TovraWindow/work_queues.h"
#include "TovraNativeRuntime/core/value.h"
#include "core/base/json.h"

#include <chrono>
#include <map>
#include <mutex>

namespace tovra::host {

using native::Value;

namespace {
std::mutex pickLock;
std::map<std::string, std::string> &picks() {
    static auto *m = new std::map<std::string, std::string>();
    return *m;
}
std::string orNil(const std::optional<std::string> &v) { return v ? *v : "nil"; }
} // namespace

std::optional<std::string> clientResolveRenderer(TovraClient &client, const std::string &appId) {
    native::Object params;
    params.append("app_id", Value(appId));
    params.append("platform", Value("macos"));
    native::Object env;
    env.append("id", Value("rr"));
    env.append("action", Value("tovra.resolve_renderer"));
    env.append("params", Value(std::move(params)));
    auto reply = native::parseJSON(client.dispatchInproc(native::toJSON(Value(std::move(env)))));
    const Value *data = reply && reply->isObject() ? reply->find("data") : nullptr;
    const Value *r = data && data->isObject() ? data->find("renderer") : nullptr;
    if (r == nullptr || !r->isString())
        return std::nullopt;
    return r->asString();
}

RendererChoice chooseRenderer(const TovraEntry &entry, const std::optional<std::string> &override,
                              const std::optional<std::string> &initial,
                              const std::function<std::optional<std::string>()> &resolve) {
    if (override)
        return {*override};
    if (initial)
        return {*initial};
    if (entry.renderer && !entry.renderer->empty() && *entry.renderer != "auto")
        return {*entry.renderer};
    if (resolve)
        if (auto r = resolve(); r && !r->empty())
            return {*r};
    return {"web"};
}

std::string currentRendererLabel(const std::optional<std::string> &override, const std::optional<std::string> &initial,
                                 const std::function<std::optional<std::string>()> &resolve) {
    std::string v = override ? *override : initial ? *initial : "";
    if (!override && !initial && resolve)
        v = resolve().value_or("web");
    return v == "native" ? "Native" : "Web";
}

void notePick(const std::string &appId, const std::string &scope, const std::string &resolved,
              const std::optional<std::string> &manifest, const std::optional<std::string> &override,
              const std::optional<std::string> &initial) {
    std::lock_guard lock(pickLock);
    std::string &last = picks()[appId + "|" + scope];
    if (last == resolved)
        return;
    last = resolved;
    hostLog("render", "pick app=" + appId + " scope=" + scope + " resolved=" + resolved + " (manifest=" + orNil(manifest) +
            " override=" + orNil(override) + " initial=" + orNil(initial) + ")");
}

void resetPickLog() {
    std::lock_guard lock(pickLock);
    picks().clear();
}

FrameRule frameRule(const TovraEntry &entry, bool compact) {
    if (compact)
        return FrameRule::compactWidth;
    return entry.windowResizable.value_or(false) ? FrameRule::resizable : FrameRule::fixed;
}

std::string TovraWindow::ingestRequest(const std::string &appId, int64_t ms) {
    native::Object params;
    params.append("app_id", Value(appId));
    native::Object env;
    env.append("id", Value("ingest-" + std::to_string(ms)));
    env.append("action", Value("scheduler.run_app"));
    env.append("params", Value(std::move(params)));
    return native::toJSON(Value(std::move(env)));
}

void TovraWindow::reload() {
    if (p_.reloadWebView)
        p_.reloadWebView();
    if (!appId.empty() && !isIngesting)
        startIngest();
}

void TovraWindow::startIngest() {
    if (!client)
        return;
    isIngesting = true;
    if (changed)
        changed();
    int64_t ms = p_.nowMs ? p_.nowMs()
                          : std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    std::weak_ptr<TovraWindow> weak = weak_from_this();
    globalAsync([weak, client = client, req = ingestRequest(appId, ms), appId = appId] {
        std::string reply = client->dispatchInproc(req);
        if (!json::isValidUtf8(reply))
            reply.clear();
        // The nine characters "ok":true exactly: a blank after the colon is a failure.
        bool ok = reply.find(R"("ok":true)") != std::string::npos;
        mainAsync([weak, ok, reply, appId] {
            auto self = weak.lock();
            if (!self)
                return;
            self->isIngesting = false;
            if (self->changed)
                self->changed();
            if (!ok) {
                if (self->p_.refreshFailed)
                    self->p_.refreshFailed(appId, reply);
                else
                    TovraNotifications::shared()->post(appId, "Refresh failed", appId + ": " + reply.substr(0, 120),
                                                       "tovra://" + appId + "/", std::nullopt, std::nullopt,
                                                       std::nullopt, {});
            }
        });
    });
}

void TovraWindow::togglePin() {
    isPinned = !isPinned;
    if (p_.setFloating)
        p_.setFloating(isPinned);
    if (changed)
        changed();
}

void TovraWindow::tearDown() {
    if (isWindowOpen && client) {
        client->closeWindow();
        isWindowOpen = false;
    }
    sinkBox.reset();
}

} // namespace tovra::host
