// handleBridgeRequest and the bodies of the runtime's own actions.
#include "core/runtime/bridge.h"
#include "core/runtime/json_pointer.h"
#include "core/runtime/plugin_registry.h"
#include "core/runtime/support.h"

namespace tovra::runtime {

namespace {

bool grants(const json::Value &manifest, std::string_view permission) {
    const json::Value *perms = manifest.find("permissions");
    if (perms == nullptr || !perms->isArray())
        return false;
    for (const json::Value &p : *perms)
        if (p.isString() && p.asString() == permission)
            return true;
    return false;
}

bool requiresPlugin(const json::Value &manifest, std::string_view ns) {
    const json::Value *req = manifest.find("requires");
    if (req == nullptr || !req->isArray())
        return false;
    for (const json::Value &r : *req)
        if (const json::Value *p = r.findString("plugin"); p && p->asString() == ns)
            return true;
    return false;
}

// "<ns>.<verb>" with the first dot neither first nor last.
std::optional<std::pair<std::string_view, std::string_view>> splitPluginAction(std::string_view action) {
    size_t dot = action.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == action.size())
        return std::nullopt;
    return std::pair{action.substr(0, dot), action.substr(dot + 1)};
}

} // namespace

std::expected<std::string_view, Failure> requireString(const json::Value &params, std::string_view name) {
    const json::Value *v = params.find(name);
    if (v == nullptr)
        return missing(name);
    if (!v->isString() || v->asString().empty())
        return bad(name);
    return v->asString();
}

std::expected<std::string_view, Failure> optionalString(const json::Value &params, std::string_view name,
                                                        std::string_view fallback) {
    const json::Value *v = params.find(name);
    if (v == nullptr || v->isNull())
        return fallback;
    if (!v->isString())
        return bad(name);
    return v->asString();
}

std::expected<const json::Value *, Failure> requireValue(const json::Value &params, std::string_view name) {
    const json::Value *v = params.find(name);
    if (v == nullptr)
        return missing(name);
    return v;
}

std::string quoted(std::string_view s) {
    std::string out;
    json::appendQuoted(out, s);
    return out;
}

bool isJsonText(std::string_view text, bool array) {
    Arena a;
    auto v = json::parse(a, text, json::ParseOptions{.requireUtf8 = false});
    return v && (!array || v->isArray());
}

Outcome Bridge::run(vocabulary::Action action) {
    switch (action.id()) {
    case vocabulary::Action::SetState:
        return setState();
    case vocabulary::Action::RouterPush:
        return routerPush();
    case vocabulary::Action::RouterPop:
        return routerPop();
    case vocabulary::Action::RouterSetActive:
        return routerSetActive();
    case vocabulary::Action::TovraGetManifest:
        return getManifest();
    case vocabulary::Action::TovraGetUi:
        return getUi();
    case vocabulary::Action::AppToast:
        // The core has no toast channel; native hosts show toasts themselves.
        return std::string("{}");
    case vocabulary::Action::AppConfirm:
        return confirm();
    case vocabulary::Action::AppConfirmAccept:
        return confirmClose(true);
    case vocabulary::Action::AppConfirmDismiss:
        return confirmClose(false);
    case vocabulary::Action::TovraOpen:
        return open();
    case vocabulary::Action::WindowSetMenubarTitle:
        return setMenubarTitle();
    case vocabulary::Action::PluginsList:
        return pluginsList();
    case vocabulary::Action::SchedulerList:
        return schedulerList();
    case vocabulary::Action::RuntimeQuitApp:
        rt_.quitLocked(appId_);
        return std::string("{}");
    case vocabulary::Action::RuntimeLaunchApp:
        return std::string("{}"); // launched before the body ran
    case vocabulary::Action::RuntimeSetLocale:
        return setLocale();
    case vocabulary::Action::DataList:
    case vocabulary::Action::DataGet:
    case vocabulary::Action::DataCreate:
    case vocabulary::Action::DataUpdate:
    case vocabulary::Action::DataDelete:
    case vocabulary::Action::DataUpsert:
    case vocabulary::Action::DataSubscribe:
        return data(action);
    case vocabulary::Action::DataSearch:
        return dataSearch();
    case vocabulary::Action::DataUnsubscribe:
        return dataUnsubscribe();
    case vocabulary::Action::SettingsGet:
        return settingsGet();
    case vocabulary::Action::SettingsSet:
        return settingsSet();
    case vocabulary::Action::SecretsGet:
    case vocabulary::Action::SecretsSet:
    case vocabulary::Action::SecretsDelete:
    case vocabulary::Action::SecretsList:
        return secrets(action);
    case vocabulary::Action::AppNotify:
        return notify(false);
    case vocabulary::Action::NotificationsSchedule:
        return notify(true);
    case vocabulary::Action::NotificationsCancel:
    case vocabulary::Action::NotificationsList:
    case vocabulary::Action::NotificationsStatus:
    case vocabulary::Action::NotificationsRequestPermission:
        return notifications(action);
    case vocabulary::Action::TrayUpsert:
        return trayUpsert();
    case vocabulary::Action::TrayRemove:
        return trayRemove();
    case vocabulary::Action::TrayRefreshLabel:
        return trayRefreshLabel();
    }
    return failWith(Error::Internal);
}

std::expected<void, Failure> Bridge::write(std::string_view path, const json::Value &value) {
    auto tokens = pointer::parseForWrite(path);
    if (!tokens)
        return failWith("VALIDATION_MANIFEST", std::move(tokens.error()));
    auto r = rt_.routeWrite(appId_, windowId_, *tokens, path, value, true);
    if (!r)
        return failWith(r.error());
    return {};
}

Outcome Bridge::setState() {
    std::string_view name = params_.find("statePath") ? "statePath" : "path";
    const json::Value *p = params_.find(name);
    if (p == nullptr)
        return missing("statePath");
    if (!p->isString())
        return bad(name);
    auto tokens = pointer::parseForWrite(p->asString());
    if (!tokens)
        return tokens.error() == pointer::kBadPath ? bad(name) : failWith("VALIDATION_MANIFEST", std::move(tokens.error()));
    const json::Value *value = params_.find("value");
    auto r = rt_.routeWrite(appId_, windowId_, *tokens, p->asString(), value ? *value : json::Value::null(), true);
    if (!r)
        return failWith(r.error());
    return std::string("{}");
}

std::string Bridge::activeRouterKey() {
    auto active = rt_.readAppState(arena_, appId_, "/state/_router/active");
    if (active && active->isString() && !active->asString().empty())
        return std::string(active->asString());
    return "main";
}

static std::string stackPath(std::string_view key) {
    return "/state/_router/stacks/" + pointer::escapeToken(key) + "/stack";
}

Outcome Bridge::routerPush() {
    std::string_view path = TRY(requireString(params_, "path"));
    std::string key = std::string(TRY(optionalString(params_, "key", "")));
    if (key.empty())
        key = activeRouterKey();
    std::string id = std::string(TRY(optionalString(params_, "id", "")));
    if (id.empty())
        id = rt_.freshId();
    const json::Value *params = params_.find("params");

    std::string sp = stackPath(key);
    auto current = rt_.readAppState(arena_, appId_, sp);
    json::Value entry = json::Value::object();
    entry.append(arena_, "id", json::Value::string(arena_, id));
    entry.append(arena_, "path", json::Value::string(arena_, path));
    entry.append(arena_, "params", params ? *params : json::Value::object());
    size_t depth = 1;
    if (current && current->isArray()) {
        // The entry alone is written after the last one, and announced: the stack is not
        // stored and sent again whole, so a push costs the same at any depth.
        depth = current->size() + 1;
        TRY(write(sp + "/" + std::to_string(current->size()), entry));
    } else {
        json::Value stack = json::Value::array();
        stack.push(arena_, entry);
        TRY(write(sp, stack));
    }
    return "{\"key\":" + quoted(key) + ",\"id\":" + quoted(id) + ",\"depth\":" + std::to_string(depth) + "}";
}

Outcome Bridge::routerPop() {
    std::string key = std::string(TRY(optionalString(params_, "key", "")));
    if (key.empty())
        key = activeRouterKey();
    std::string sp = stackPath(key);
    auto current = rt_.readAppState(arena_, appId_, sp);
    size_t depth = 0;
    if (current && current->isArray() && current->size() > 0) {
        json::Value stack = json::Value::array();
        for (size_t i = 0; i + 1 < current->size(); ++i)
            stack.push(arena_, (*current)[i]);
        TRY(write(sp, stack));
        depth = stack.size();
    }
    return "{\"key\":" + quoted(key) + ",\"depth\":" + std::to_string(depth) + "}";
}

Outcome Bridge::routerSetActive() {
    std::string_view key = TRY(requireString(params_, "key"));
    TRY(write("/state/_router/active", json::Value::string(arena_, key)));
    return "{\"active\":" + quoted(key) + "}";
}

Outcome Bridge::getManifest() { return app_->packageText; }

Outcome Bridge::getUi() {
    auto ui = rt_.getTovraUi(appId_);
    if (!ui)
        return failWith(ui.error());
    return std::move(*ui);
}

// The dialog's texts go to /state/_ui/_confirm, where the injected template reads them;
// onConfirm waits in the runtime until the dialog is accepted or dismissed.
Outcome Bridge::confirm() {
    json::Value dialog = json::Value::object();
    dialog.append(arena_, "show", json::Value::boolean(true));
    struct Text {
        std::string_view name, fallback;
    } texts[] = {{"title", ""}, {"description", ""}, {"confirmLabel", "Confirm"}, {"cancelLabel", "Cancel"},
                 {"color", "primary"}};
    for (const Text &t : texts) {
        const json::Value *v = params_.findString(t.name);
        dialog.append(arena_, t.name, v ? *v : json::Value::stringRef(t.fallback));
    }
    const json::Value *onConfirm = params_.find("onConfirm");
    {
        std::lock_guard lock(rt_.mutex_);
        if (onConfirm && !onConfirm->isNull())
            rt_.pendingConfirm_[std::string(appId_)] = json::toString(*onConfirm);
        else
            rt_.pendingConfirm_.erase(std::string(appId_));
    }
    TRY(write("/state/_ui/_confirm", dialog));
    return std::string("{}");
}

Outcome Bridge::confirmClose(bool accept) {
    std::optional<std::string> handler;
    {
        std::lock_guard lock(rt_.mutex_);
        auto it = rt_.pendingConfirm_.find(std::string(appId_));
        if (it != rt_.pendingConfirm_.end()) {
            handler = std::move(it->second);
            rt_.pendingConfirm_.erase(it);
        }
    }
    json::Value hidden = json::Value::object();
    hidden.append(arena_, "show", json::Value::boolean(false));
    TRY(write("/state/_ui/_confirm", hidden));
    if (!accept)
        return std::string("{}");
    bool accepted = handler.has_value();
    confirmedHandler = std::move(handler);
    return accepted ? std::string(R"({"accepted":true})") : std::string(R"({"accepted":false})");
}

Outcome Bridge::open() {
    std::string_view target = TRY(requireString(params_, "id"));
    if (!rt_.hooks_.navigatorOpen)
        return failWith(Error::FeatureNotAvailable);
    std::string_view path = TRY(optionalString(params_, "path", ""));
    const json::Value *params = params_.find("params");
    if (params && params->isNull())
        params = nullptr;
    auto st = rt_.hooks_.navigatorOpen(appId_, target, path, params);
    if (!st)
        return failWith(st.error());
    return std::string("{}");
}

Outcome Bridge::setMenubarTitle() {
    const json::Value *title = params_.find("title");
    if (title == nullptr)
        return missing("title");
    if (!title->isString())
        return bad("title");
    if (!rt_.hooks_.menubarSetTitle)
        return failWith(Error::FeatureNotAvailable);
    auto st = rt_.hooks_.menubarSetTitle(appId_, title->asString());
    if (!st)
        return failWith(st.error());
    return std::string("{}");
}

Outcome Bridge::pluginsList() {
    std::string out = R"({"plugins":[)";
    if (rt_.hooks_.pluginList) {
        bool first = true;
        for (const PluginVersion &p : rt_.hooks_.pluginList()) {
            out += first ? "" : ",";
            first = false;
            out += "{\"namespace\":" + quoted(p.ns) + ",\"version\":" + quoted(p.version) + "}";
        }
    }
    out += "]}";
    return out;
}

// Only the calling tovra's jobs: the listing holds every installed tovra's, and a tovra
// has no business reading another's schedule. The socket verb stays unfiltered.
Outcome Bridge::schedulerList() {
    if (rt_.storage_ == nullptr)
        return std::string(R"({"jobs":[]})");
    auto listing = rt_.storage_->schedulerList();
    if (!listing)
        return failWith(listing.error());
    auto parsed = json::parse(arena_, *listing);
    const json::Value *jobs = parsed ? parsed->find("jobs") : nullptr;
    if (jobs == nullptr || !jobs->isArray())
        return failWith(Error::Internal);
    std::string out = R"({"jobs":[)";
    bool first = true;
    for (const json::Value &job : *jobs) {
        if (job.stringOr("app_id", "") != appId_ || job.findString("app_id") == nullptr)
            continue;
        out += first ? "" : ",";
        first = false;
        json::write(job, out);
    }
    out += "]}";
    return out;
}

Outcome Bridge::setLocale() {
    std::string_view locale = TRY(requireString(params_, "locale"));
    rt_.setLocale(locale);
    return "{\"locale\":" + quoted(locale) + "}";
}

// ---- the request ----

namespace {

struct Envelope {
    std::string_view id;
    std::string_view action;
    json::Value params;
};

} // namespace

Result<std::string> Runtime::handleBridgeRequest(Arena &arena, uint64_t windowId, std::string_view appId,
                                                 std::string_view requestText) {
    try {
        if (requestText.size() > limits_.maxRequestBytes)
            return errorEnvelope("", "RESOURCE_TOO_LARGE", "ResourceTooLarge");

        json::ParseOptions opts;
        opts.maxBytes = limits_.maxRequestBytes;
        opts.requireUtf8 = false;
        auto parsed = json::parse(arena, requestText, opts);
        if (!parsed || !parsed->isObject())
            return errorEnvelope("", "VALIDATION_MANIFEST", "bad request envelope");
        Envelope env;
        env.id = parsed->stringOr("id", "");
        const json::Value *action = parsed->find("action");
        if (action == nullptr || !action->isString())
            return errorEnvelope(env.id, "VALIDATION_MANIFEST", "unknown action: ");
        env.action = action->asString();
        const json::Value *params = parsed->find("params");
        if (params == nullptr || params->isNull())
            env.params = json::Value::object();
        else if (params->isObject())
            env.params = *params;
        else
            return errorEnvelope(env.id, "VALIDATION_MANIFEST", "bad params");

        std::optional<vocabulary::Action> known = vocabulary::Action::parse(env.action);
        if (!known) {
            auto split = splitPluginAction(env.action);
            if (split && hooks_.pluginHasNamespace && hooks_.pluginHasNamespace(split->first))
                return runPluginAction(env.id, appId, split->first, split->second, env.params);
            return errorEnvelope(env.id, "VALIDATION_MANIFEST", "unknown action: " + std::string(env.action));
        }

        // The record is held for the whole action: a reinstall or quit meanwhile never
        // frees what the body reads.
        AppRef app;
        if (known->id() != vocabulary::Action::RuntimeSetLocale && known->id() != vocabulary::Action::RuntimeQuitApp) {
            if (auto st = launchApp(appId); !st)
                return errorEnvelope(env.id, errorCode(st.error()), errorName(st.error()));
            app = beginAppActivity(appId);
            if (!app)
                return errorEnvelope(env.id, "NOT_FOUND_TOVRA", "NotFoundTovra"); // quit meanwhile
            std::string_view permission = known->permission();
            if (!permission.empty() && !grants(app->manifest(), permission))
                return errorEnvelope(env.id, "PERMISSION_DENIED",
                                     "permission " + std::string(permission) + " not granted");
        }

        if (known->id() == vocabulary::Action::RuntimeQuitApp && !isLoaded(appId))
            return okEnvelope(env.id, "{}"); // nothing to quit, and no mutex to make for it
        uint64_t window = resolveWindow(appId, windowId);
        Bridge bridge(*this, arena, appId, app, window, env.params);
        Outcome outcome;
        // A record read changes nothing of the tovra's and holds the record above, so it takes
        // no turn of the tovra's: a window's refetch or an agent's query never waits behind a
        // write of the same tovra, nor behind another read (the storage reads apart too).
        bool recordRead =
            known->id() == vocabulary::Action::DataList || known->id() == vocabulary::Action::DataGet;
        if (known->id() == vocabulary::Action::RuntimeSetLocale || recordRead) {
            outcome = bridge.run(*known); // runs without a tovra's turn
        } else {
            std::lock_guard tovra(tovraMutex(appId));
            outcome = bridge.run(*known);
        }

        if (bridge.confirmedHandler && hooks_.runHandler) {
            auto r = hooks_.runHandler(window, appId, *bridge.confirmedHandler);
            if (!r)
                logWarning("app.confirm.accept " + std::string(appId) + ": " + std::string(errorName(r.error())));
        }
        if (!outcome)
            return errorEnvelope(env.id, outcome.error().code, outcome.error().message);
        return okEnvelope(env.id, *outcome);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

// Plugin actions do not launch their tovra: the permission test needs the loaded record's
// requirements, and the version it chose at install.
Result<std::string> Runtime::runPluginAction(std::string_view id, std::string_view appId, std::string_view ns,
                                             std::string_view verb, const json::Value &params) {
    AppRef app = beginAppActivity(appId);
    if (!app)
        return errorEnvelope(id, "NOT_FOUND_TOVRA", "NotFoundTovra");
    if (!requiresPlugin(app->manifest(), ns))
        return errorEnvelope(id, "PERMISSION_DENIED", "plugin " + std::string(ns) + " not required by the tovra");
    if (!hooks_.pluginDispatch)
        return errorEnvelope(id, "FEATURE_NOT_AVAILABLE", "FeatureNotAvailable");
    std::string version;
    for (const PluginVersion &pv : app->pluginVersions)
        if (pv.ns == ns)
            version = pv.version;
    std::string paramsJson = json::toString(params);
    PluginCall call{appId, profile_, ns, version, verb, paramsJson};
    call.log = [](int level, std::string_view message) { logPlugin(level, message); };
    if (hooks_.secrets.present())
        call.secrets = &hooks_.secrets;
    call.grants = [&app](std::string_view permission) { return grants(app->manifest(), permission); };
    // Never run here: the action holds the tovra's mutex and the plugin's lock, and an event
    // job of this tovra or of this plugin would wait on them for ever. Raised once the action
    // has let go of its locks (queued on the loop, or run here without one), so no lock of
    // the queue is ever taken under them either.
    struct Held {
        std::string name, payload, source;
    };
    std::vector<Held> held;
    call.emit = [&held](std::string_view name, std::string_view payload, std::string_view source) {
        held.push_back({std::string(name), std::string(payload), std::string(source)});
    };
    Result<std::string> reply;
    call.waitsForUser = waitsForUser(ns, verb);
    if (call.waitsForUser) {
        // The tovra's other actions go on while the user chooses; the answer changes nothing.
        reply = hooks_.pluginDispatch(call);
    } else {
        std::lock_guard tovra(tovraMutex(appId));
        reply = hooks_.pluginDispatch(call);
    }
    for (const Held &e : held)
        emitPluginEvent(e.name, e.payload, e.source);
    if (!reply && reply.error() == Error::NotFoundPlugin)
        return errorEnvelope(id, "PLUGIN_DISPATCH", "namespace not registered");
    if (!reply)
        return errorEnvelope(id, "PLUGIN_DISPATCH", errorName(reply.error()));
    // Re-wrapped with the request's id, the plugin's bytes kept as they are (number forms
    // such as 0.00 included); a reply that is not an object is the plugin's fault.
    return rewrapEnvelopeOwned(id, std::move(*reply));
}

bool Runtime::knowsAction(std::string_view action) const {
    if (vocabulary::Action::parse(action))
        return true;
    return isPluginAction(action);
}

bool Runtime::waitsForUserAction(std::string_view action) const {
    auto split = splitPluginAction(action);
    return split && isPluginAction(action) && waitsForUser(split->first, split->second);
}

bool Runtime::isPluginAction(std::string_view action) const {
    if (vocabulary::Action::parse(action))
        return false;
    auto split = splitPluginAction(action);
    return split && hooks_.pluginHasNamespace && hooks_.pluginHasNamespace(split->first);
}

} // namespace tovra::runtime
