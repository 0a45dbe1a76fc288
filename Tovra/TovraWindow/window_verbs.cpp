#include "Tovra/TovraWindow/window_verbs.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/rpc_codec.h"
#include "Tovra/TovraWindow/menubar_controller.h"
#include "Tovra/TovraWindow/work_queues.h"

namespace tovra::host {

using native::Value;

namespace {

HostError missing() { return {HostError::Kind::missingParam, {}}; }

json::Value reply(Arena &a, std::initializer_list<std::pair<const char *, bool>> members) {
    json::Value o = json::Value::object();
    for (const auto &[k, v] : members)
        o.append(a, k, json::Value::boolean(v));
    return o;
}

std::optional<std::string> optText(const json::Value &params, std::string_view name, bool emptyIsNone = false) {
    const json::Value *v = params.findString(name);
    if (v == nullptr || (emptyIsNone && v->asString().empty()))
        return std::nullopt;
    return std::string(v->asString());
}

bool flag(const json::Value &params, std::string_view name) {
    const json::Value *v = params.find(name);
    return v && v->isBool() && v->asBool();
}

std::string scopeOf(const json::Value &params, const std::string &invoking) {
    return optText(params, "scope").value_or(invoking);
}

} // namespace

bool isTovraId(std::string_view id) {
    if (id.size() < 2 || id.size() > 50 || id.front() == '-' || id.back() == '-')
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || (c == '-' && id[i - 1] == '-'))
            return false;
    }
    return true;
}

double readyTimeoutSeconds(const json::Value &params) {
    const json::Value *t = params.find("timeout_ms");
    int64_t ms = t ? rpc::coerceId(*t) : 0;
    return ms < 1 ? 5.0 : double(ms) / 1000.0;
}

TovraWindowRegistry::TrayUpsert readTrayUpsert(const json::Value &params, bool *ok) {
    TovraWindowRegistry::TrayUpsert u;
    auto app = optText(params, "app_id"), tray = optText(params, "tray_id"), title = optText(params, "title");
    *ok = app && tray && title;
    if (!*ok)
        return u;
    u.appId = *app;
    u.trayId = *tray;
    u.title = *title;
    u.icon = optText(params, "icon");
    u.iconColor = optText(params, "icon_color");
    if (const json::Value *s = params.find("sparkline")) {
        if (s->isString())
            u.sparkline = std::string(s->asString());
        else if (s->isObject() || s->isArray())
            u.sparkline = json::toString(*s);
    }
    if (const json::Value *m = params.find("menu"); m && m->isArray())
        for (const json::Value &e : *m)
            if (e.isObject())
                u.menu.push_back(native::fromCore(e));
    u.onClick = optText(params, "on_click").value_or("");
    if (const json::Value *l = params.find("label_ir"); l && l->isArray()) {
        std::vector<Value> nodes;
        for (const json::Value &e : *l)
            if (e.isObject())
                nodes.push_back(native::fromCore(e));
        u.labelIR = std::move(nodes);
    }
    return u;
}

void installWindowVerbs(WindowVerbsPlatform platform) {
    auto p = std::make_shared<WindowVerbsPlatform>(std::move(platform));
    using HostHandlers::registerVerb;

    registerVerb("host.menubar.set_title", [p](Arena &a, const json::Value &params, const std::string &scope) -> HostResult {
        auto app = optText(params, "app_id"), title = optText(params, "title");
        if (!app || !title)
            return missing();
        mainAsync([p, app = *app, scope, title = *title] { p->registry->setMenubarTitle(app, scope, title); });
        return json::Value::object();
    });
    registerVerb("host.tray.upsert", [p](Arena &, const json::Value &params, const std::string &scope) -> HostResult {
        bool ok;
        auto u = readTrayUpsert(params, &ok);
        if (!ok)
            return missing();
        mainAsync([p, u = std::move(u), scope] { p->registry->trayUpsert(u, scope); });
        return json::Value::object();
    });
    registerVerb("host.tray.remove", [p](Arena &, const json::Value &params, const std::string &scope) -> HostResult {
        auto app = optText(params, "app_id");
        if (!app || !optText(params, "tray_id"))
            return missing();
        mainAsync([p, app = *app, scope] { p->registry->trayRemove(app, scope); });
        return json::Value::object();
    });
    registerVerb("host.window.open", [p](Arena &a, const json::Value &params, const std::string &scope) -> HostResult {
        auto app = optText(params, "app_id");
        if (!app)
            return missing();
        if (*app == "__store__" || *app == "__settings__") {
            bool store = *app == "__store__";
            mainAsync([p, store] {
                if (store && p->openStore)
                    p->openStore();
                else if (!store && p->openSettings)
                    p->openSettings();
            });
            return reply(a, {{"opened", true}});
        }
        std::string target = scopeOf(params, scope);
        // Nothing opens for an id the runtime does not have, nor for one no package can carry.
        if (!isTovraId(*app) || (p->installed && !p->installed(*app, target)))
            return HostError{HostError::Kind::notFoundTovra, "window.open: tovra not installed: " + *app};
        mainAsync([p, app = *app, target] { p->registry->openWindow(app, target); });
        if (!flag(params, "wait_ready"))
            return reply(a, {{"opened", true}});
        // A tray tovra draws in its popover, which opening leaves closed: it is shown while the
        // wait lasts, as for a picture, and closed again after. Both steps run on the main
        // queue behind the opening, which alone touches the flag.
        auto shownForWait = std::make_shared<bool>(false);
        mainAsync([p, app = *app, target, shownForWait] {
            if (MenubarController *c = p->registry->menubar(app, target))
                *shownForWait = c->showForCapture();
        });
        bool ready = p->lifecycle->awaitReadyBlocking(*app, 0.12, readyTimeoutSeconds(params));
        mainAsync([p, app = *app, target, shownForWait] {
            MenubarController *c = *shownForWait ? p->registry->menubar(app, target) : nullptr;
            if (c && c->item()->popoverShown())
                c->item()->closePopover();
        });
        return reply(a, {{"opened", true}, {"ready", ready}});
    });
    registerVerb("host.window.close", [p](Arena &a, const json::Value &params, const std::string &) -> HostResult {
        auto app = optText(params, "app_id");
        if (!app)
            return missing();
        if (*app == "__store__" || *app == "__settings__" || *app == "__onboarding__") {
            mainAsync([p, app = *app] {
                if (p->closeHostWindow)
                    p->closeHostWindow(app);
            });
            return reply(a, {{"closed", true}});
        }
        mainAsync([p, app = *app] { p->registry->close(app); });
        return reply(a, {{"closed", true}});
    });
    registerVerb("host.window.reload", [p](Arena &a, const json::Value &params, const std::string &scope) -> HostResult {
        auto app = optText(params, "app_id");
        if (!app)
            return missing();
        mainAsync([p, app = *app, target = scopeOf(params, scope)] {
            if (p->reload)
                p->reload(app, target);
        });
        return reply(a, {{"reload", true}});
    });
    registerVerb("host.window.open_remote", [p](Arena &a, const json::Value &params, const std::string &) -> HostResult {
        auto app = optText(params, "app_id"), socket = optText(params, "socket");
        if (!app || !socket)
            return missing();
        auto renderer = optText(params, "renderer", true);
        if (renderer == "auto")
            renderer.reset();
        auto locale = optText(params, "locale", true), theme = optText(params, "theme", true);
        bool frameless = flag(params, "frameless");
        hostLog("locale", "open_remote recv app=" + *app + " renderer=" + renderer.value_or("-") + " locale=" +
                locale.value_or("-") + " frameless=" + (frameless ? "true" : "false") + " theme=" + theme.value_or("-"));
        // Connecting waits for the socket (up to its time-out): never on the main thread.
        globalAsync([p, app = *app, socket = *socket, renderer, locale, frameless, theme] {
            p->registry->openRemoteWindow(socket, app, renderer, locale, frameless, theme);
        });
        return reply(a, {{"opened", true}});
    });
}

} // namespace tovra::host
