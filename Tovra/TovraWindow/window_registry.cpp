#include "Tovra/TovraWindow/window_registry.h"

#include "Tovra/Runtime/host_log.h"
#include "core/base/arena.h"
#include "core/base/json.h"

namespace tovra::host {

using native::Value;

namespace {

// Below this a window's content has no room; a restored frame is never fitted smaller.
constexpr Size kMinimumWindowSize{280, 320};

// {"id":id,"action":action,"params":params}, every text through the writer.
std::string request(std::string_view id, std::string_view action, const native::Object &params) {
    native::Object env;
    env.append("id", Value(id));
    env.append("action", Value(action));
    env.append("params", Value(params));
    return native::toJSON(Value(std::move(env)));
}

native::Object params(std::initializer_list<std::pair<const char *, Value>> members) {
    native::Object o;
    for (const auto &[k, v] : members)
        o.append(k, v);
    return o;
}

const std::string kQuit = request("quit", "runtime.quit_app", {});
const std::string kTrayQuit = request("q", "runtime.quit_app", {});

enum class ListFailure { none, badReply, missing };

std::optional<TovraEntry> findEntry(const std::string &reply, const std::string &appId, ListFailure &why) {
    Arena arena;
    auto v = json::parse(arena, reply);
    const json::Value *data = v && v->isObject() ? v->find("data") : nullptr;
    if (data == nullptr || !data->isArray()) {
        why = ListFailure::badReply;
        return std::nullopt;
    }
    for (const json::Value &e : *data)
        if (!e.isObject()) {
            why = ListFailure::badReply;
            return std::nullopt;
        }
    for (const json::Value &e : *data) {
        const json::Value *id = e.findString("id");
        if (id && id->asString() == appId) {
            auto entry = TovraEntry::decode(e);
            why = entry ? ListFailure::none : ListFailure::missing;
            return entry;
        }
    }
    why = ListFailure::missing;
    return std::nullopt;
}

const std::string kListRequest = R"({"id":"open_entry_lookup","action":"tovra.list"})";
const std::string kRemoteListRequest = R"({"id":"open_remote_list","action":"tovra.list"})";

} // namespace

std::string TovraWindowRegistry::visibilityRequest(const std::string &appId, bool visible) {
    return request("vis", "window.set_visibility", params({{"app_id", Value(appId)}, {"visible", Value(visible)}}));
}
std::string TovraWindowRegistry::devWindowClosedRequest(const std::string &appId) {
    return request("dev_window_closed", "dev.window_closed", params({{"app_id", Value(appId)}}));
}
std::string TovraWindowRegistry::trayHandlerRequest(const std::string &appId, const std::string &handler) {
    return request("a", "scheduler.run_job", params({{"app_id", Value(appId)}, {"handler", Value(handler)}}));
}
std::string TovraWindowRegistry::trayOpenRequest(const std::string &target) {
    return request("o", "tovra.open", params({{"id", Value(target)}}));
}
std::string TovraWindowRegistry::launchRequest(const std::string &appId) {
    return request("launch", "runtime.launch_app", params({{"app_id", Value(appId)}}));
}
std::string TovraWindowRegistry::localeRequest(const std::string &code) {
    return request("loc", "runtime.set_locale", params({{"locale", Value(code)}}));
}

TovraWindowRegistry::TovraWindowRegistry(RegistryPlatform platform, OpenWindowsStore &store,
                                         RendererLifecycle &lifecycle)
    : p_(std::move(platform)), store_(store), lifecycle_(lifecycle) {
    if (!p_.background)
        p_.background = globalAsync;
    if (!p_.main)
        p_.main = mainAsync;
}

std::optional<std::string> TovraWindowRegistry::settingsTovraFor(const HostWindow *keyWindow) const {
    if (keyWindow == nullptr)
        return std::nullopt;
    for (const auto &[appId, e] : entries_)
        if (e.window.get() == keyWindow && e.hasSettings)
            return appId;
    return std::nullopt;
}

void TovraWindowRegistry::retitleWindows() {
    for (auto &[appId, e] : entries_) {
        auto ctx = contexts_.find(e.key);
        if (ctx == contexts_.end())
            continue;
        e.title = ctx->second.app.displayName(ctx->second.locale);
        e.window->setTitle(e.title);
    }
}

void TovraWindowRegistry::painted(const std::string &appId) {
    lifecycle_.bumpPaint(appId);
    if (auto it = entries_.find(appId); it != entries_.end() && !it->second.painted) {
        it->second.painted = true;
        hostLog("[tovra-window] first paint " + appId + " (" + it->second.scope + ")");
    }
}

std::optional<TovraEntry> TovraWindowRegistry::fetchEntryFromDaemon(const std::string &appId) {
    auto client = p_.userClient ? p_.userClient() : nullptr;
    if (!client) {
        hostLog("[tovra-win-reg] no userClient; daemon not ready");
        return std::nullopt;
    }
    ListFailure why;
    auto entry = findEntry(client->dispatchInproc(kListRequest), appId, why);
    if (!entry)
        hostLog("[tovra-win-reg] tovra.list lookup failed for " + appId);
    return entry;
}

void TovraWindowRegistry::closeWindowOf(Entry &e) {
    if (e.window->closable())
        e.window->performClose();
    else
        e.window->close();
}

// Fronts the window when it is of this scope; closes and forgets one of another scope.
void TovraWindowRegistry::replaceOtherScope(const std::string &appId, const std::string &scope, bool *fronted) {
    *fronted = false;
    auto it = entries_.find(appId);
    if (it == entries_.end())
        return;
    if (it->second.scope == scope) {
        it->second.window->bringToFront();
        *fronted = true;
        return;
    }
    Entry old = it->second;
    entries_.erase(it);
    closeWindowOf(old);
}

bool TovraWindowRegistry::openWindow(const std::string &appId, const std::string &scope) {
    auto entry = fetchEntryFromDaemon(appId);
    if (!entry)
        return false;
    openEntry(*entry, scope);
    return true;
}

void TovraWindowRegistry::openEntry(const TovraEntry &entry, const std::string &scope) {
    if (entry.style() == WindowStyle::tray) {
        openMenubar(entry, scope, nullptr, std::nullopt);
        return;
    }
    if (p_.promote)
        p_.promote();
    const std::string unavailable = "[tovra-window] userClient unavailable; aborting open(" + entry.id + ")";
    if (!p_.userClient || !p_.userClient()) {
        hostLog(unavailable);
        return;
    }
    bool fronted;
    replaceOtherScope(entry.id, scope, &fronted);
    if (fronted)
        return;
    auto client = p_.makeLocalClient ? p_.makeLocalClient() : nullptr;
    if (!client) {
        hostLog(unavailable);
        return;
    }
    TovraWindowKey key{entry.id, scope, std::nullopt};
    contexts_[key] = WindowContext{entry, client, scope, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt};
    p_.postOpenWindow(key);
}

bool TovraWindowRegistry::openRemoteWindow(const std::string &socketPath, const std::string &appId,
                                           std::optional<std::string> renderer, std::optional<std::string> locale,
                                           bool frameless, std::optional<std::string> theme) {
    if (locale && locale->empty())
        locale.reset();
    auto conn = p_.connect ? p_.connect(socketPath, true) : std::nullopt;
    if (!conn || !conn->client) {
        hostLog("[tovra-win-reg] openRemote: connect " + socketPath + " failed");
        return false;
    }
    std::string reply = conn->client->dispatchInproc(kRemoteListRequest);
    ListFailure why;
    auto entry = findEntry(reply, appId, why);
    if (why == ListFailure::badReply) {
        hostLog("[tovra-win-reg] openRemote: tovra.list bad resp: " + (json::isValidUtf8(reply) ? reply : ""));
        return false;
    }
    if (!entry) {
        hostLog("[tovra-win-reg] openRemote: app '" + appId + "' not in daemon");
        return false;
    }
    std::string scope = remoteScope(socketPath);
    std::weak_ptr<bool> alive = alive_;
    auto main = p_.main;
    if (conn->setOnDisconnect)
        conn->setOnDisconnect([this, alive, main, appId, scope] {
            main([this, alive, appId, scope] {
                if (alive.lock())
                    closeForScope(appId, scope);
            });
        });
    p_.main([this, alive, entry = *entry, client = conn->client, scope, renderer, socketPath, locale, frameless,
             theme] {
        if (!alive.lock())
            return;
        if (entry.style() == WindowStyle::tray) {
            openMenubar(entry, scope, client, socketPath);
            return;
        }
        if (p_.promote)
            p_.promote();
        bool fronted;
        replaceOtherScope(entry.id, scope, &fronted);
        if (fronted)
            return;
        TovraWindowKey key{entry.id, scope, renderer};
        contexts_[key] = WindowContext{entry, client, scope, renderer, socketPath, locale, frameless, theme};
        p_.postOpenWindow(key);
    });
    return true;
}

Frame TovraWindowRegistry::fitToScreens(Frame saved) const {
    std::vector<Frame> screens = p_.screens ? p_.screens() : std::vector<Frame>{};
    return fitFrameToScreens(saved, kMinimumWindowSize, screens);
}

std::optional<WindowContext> TovraWindowRegistry::context(const TovraWindowKey &key) const {
    auto it = contexts_.find(key);
    if (it == contexts_.end())
        return std::nullopt;
    return it->second;
}

void TovraWindowRegistry::registerWindow(const std::shared_ptr<HostWindow> &window, const TovraWindowKey &key) {
    auto it = entries_.find(key.appId);
    if (it != entries_.end() && it->second.window == window)
        return;
    auto ctxIt = contexts_.find(key);
    if (ctxIt == contexts_.end())
        return;
    const WindowContext ctx = ctxIt->second;
    if (it != entries_.end()) {
        it->second.window->setObserver(std::nullopt); // replaced, not closed
        entries_.erase(it);
    }
    Entry e;
    e.window = window;
    e.title = ctx.app.displayName(ctx.locale ? std::optional<std::string_view>(*ctx.locale) : std::nullopt);
    e.scope = key.scope;
    e.devSocketPath = ctx.devSocketPath;
    e.hasSettings = ctx.app.hasSettings.value_or(false);
    e.key = key;
    entries_[key.appId] = e;

    window->setTitle(e.title);
    window->setMinimumSize(kMinimumWindowSize);
    if (ctx.frameless)
        window->setFrameless();
    if (ctx.theme)
        window->setDark(*ctx.theme == "dark");
    // A saved window comes back where it stood: at its saved frame when the user may size it,
    // else at the tovra's own size with the saved origin.
    // Every frame is first fitted to the screens there are now.
    auto saved = store_.frame(key.appId);
    if (saved && ctx.app.windowResizable.value_or(false)) {
        window->setFrame(fitToScreens(*saved));
    } else if (saved) {
        window->setContentSize(ctx.app.preferredSize());
        Frame at = window->frame();
        at.x = saved->x;
        at.y = saved->y;
        window->setFrame(fitToScreens(at));
    } else {
        window->setContentSize(ctx.app.preferredSize());
        window->center();
        // A tovra's size taller or wider than this screen is cut to it, as a restored one is.
        Frame centred = window->frame();
        if (std::vector<Frame> screens = p_.screens ? p_.screens() : std::vector<Frame>{}; !screens.empty())
            if (Frame fitted = fitFrameToScreens(centred, kMinimumWindowSize, screens); fitted != centred)
                window->setFrame(fitted);
    }
    store_.record(key.appId, window->frame());

    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<HostWindow> weakWin = window;
    std::string appId = key.appId;
    std::shared_ptr<TovraClient> client = ctx.client;
    HostWindow::Observer obs;
    obs.moved = [this, alive, weakWin, appId] {
        auto w = weakWin.lock();
        if (alive.lock() && w)
            store_.record(appId, w->frame());
    };
    obs.willClose = [this, alive, key, client, raw = window.get()] {
        if (alive.lock())
            onWindowClosed(key, client, raw);
    };
    obs.visibility = [this, alive, appId](bool visible) {
        if (alive.lock())
            lifecycle_.transition(appId, visible ? RenderPhase::started : RenderPhase::paused);
    };
    window->setObserver(std::move(obs));
    lifecycle_.setVisibilitySink(appId, [bg = p_.background, client, appId](bool visible) {
        pushVisibility(bg, client, appId, visible);
    });
    lifecycle_.transition(appId, RenderPhase::created);
    lifecycle_.transition(appId, RenderPhase::started);
}

void TovraWindowRegistry::onWindowClosed(TovraWindowKey key, std::shared_ptr<TovraClient> client,
                                         const HostWindow *window) {
    auto it = entries_.find(key.appId);
    // A newer window of the tovra keeps its entry when an older one closes.
    if (it != entries_.end() && it->second.window.get() == window) {
        if (it->second.devSocketPath)
            notifyDevWindowClosed(*it->second.devSocketPath, key.appId);
        it->second.window->setObserver(std::nullopt);
        entries_.erase(it);
    }
    contexts_.erase(key);
    store_.forget(key.appId); // closed by the user: not reopened at the next launch
    lifecycle_.transition(key.appId, RenderPhase::destroyed);
    p_.background([client, appId = key.appId] { (void)client->dispatch(appId, kQuit); });
}

void TovraWindowRegistry::pushVisibility(const std::function<void(Task)> &background,
                                         std::shared_ptr<TovraClient> client, const std::string &appId,
                                         bool visible) {
    if (!client)
        return;
    auto run = [client, req = visibilityRequest(appId, visible)] { (void)client->dispatchInproc(req); };
    if (background)
        background(run);
    else
        globalAsync(run);
}

void TovraWindowRegistry::notifyDevWindowClosed(const std::string &socketPath, const std::string &appId) {
    auto connect = p_.connect;
    p_.background([connect, socketPath, appId] {
        auto conn = connect ? connect(socketPath, false) : std::nullopt;
        if (conn && conn->client)
            (void)conn->client->dispatchInproc(devWindowClosedRequest(appId));
    });
}

void TovraWindowRegistry::close(const std::string &appId) {
    std::vector<std::string> keys;
    for (const auto &[k, c] : menubars_)
        if (c->appId() == appId)
            keys.push_back(k);
    if (!keys.empty()) {
        // Only the items: phases, sinks and the runtime are not told, and a window stays.
        for (const std::string &k : keys) {
            auto node = menubars_.extract(k);
            menubarSockets_.erase(k);
            node.mapped()->close();
        }
        return;
    }
    if (auto it = entries_.find(appId); it != entries_.end()) {
        Entry e = it->second;
        closeWindowOf(e);
    }
}

void TovraWindowRegistry::closeForScope(const std::string &appId, const std::string &scope) {
    auto it = entries_.find(appId);
    if (it == entries_.end() || it->second.scope != scope)
        return;
    hostLog("[tovra-window] dev daemon disconnected; closing remote window " + appId + " (" + scope + ")");
    Entry e = it->second;
    closeWindowOf(e);
}

void TovraWindowRegistry::attachAppleHost(const std::string &appId, const std::string &scope,
                                          std::weak_ptr<NativeAppleHost> host) {
    if (auto m = menubars_.find(menubarKey(scope, appId)); m != menubars_.end())
        m->second->appleHost = host;
    else if (auto e = entries_.find(appId); e != entries_.end())
        e->second.appleHost = host;
}

void TovraWindowRegistry::attachWebView(const std::string &appId, const std::string &scope, std::weak_ptr<void> view) {
    if (auto m = menubars_.find(menubarKey(scope, appId)); m != menubars_.end())
        m->second->webView = view;
    else if (auto e = entries_.find(appId); e != entries_.end())
        e->second.webView = view;
}

std::weak_ptr<void> TovraWindowRegistry::webView(const std::string &appId, const std::string &scope) const {
    if (auto m = menubars_.find(menubarKey(scope, appId)); m != menubars_.end())
        return m->second->webView;
    if (auto e = entries_.find(appId); e != entries_.end())
        return e->second.webView;
    return {};
}

MenubarController *TovraWindowRegistry::menubar(const std::string &appId, const std::string &scope) {
    auto it = menubars_.find(menubarKey(scope, appId));
    return it == menubars_.end() ? nullptr : it->second.get();
}

void TovraWindowRegistry::openMenubar(const TovraEntry &app, const std::string &scope,
                                      std::shared_ptr<TovraClient> clientOverride,
                                      std::optional<std::string> devSocketPath) {
    const std::string key = menubarKey(scope, app.id);
    if (auto it = menubars_.find(key); it != menubars_.end()) {
        it->second->togglePopover();
        return;
    }
    std::shared_ptr<TovraClient> client = clientOverride;
    if (!client && p_.userClient && p_.userClient() && p_.makeLocalClient)
        client = p_.makeLocalClient();
    if (!client) {
        hostLog("[tovra-window] userClient unavailable; aborting menubar open(" + app.id + ")");
        return;
    }
    auto item = p_.makeStatusItem ? p_.makeStatusItem(app, client, scope) : nullptr;
    if (!item)
        return;
    auto c = std::make_unique<MenubarController>(app.id, scope, std::move(item));
    lifecycle_.transition(app.id, RenderPhase::created);
    lifecycle_.setVisibilitySink(app.id, [bg = p_.background, client, appId = app.id](bool visible) {
        pushVisibility(bg, client, appId, visible);
    });
    std::weak_ptr<bool> alive = alive_;
    std::string appId = app.id;
    c->visibilityChanged = [this, alive, appId](bool shown) {
        if (alive.lock())
            lifecycle_.transition(appId, shown ? RenderPhase::started : RenderPhase::paused);
    };
    c->onQuit = [this, alive, key] {
        p_.main([this, alive, key] {
            if (alive.lock())
                quitSequence(key, kQuit);
        });
    };
    c->hasSettings = app.hasSettings.value_or(false);
    c->client = client;
    if (p_.pushLocale)
        p_.pushLocale(client);
    c->onSettings = [this, alive, appId, scope] {
        p_.main([this, alive, appId, scope] {
            if (alive.lock() && p_.postOpenSettings)
                p_.postOpenSettings(appId, scope);
        });
    };
    c->onTrayAction = [this, alive, key](const Value &action) {
        if (alive.lock())
            trayAction(key, action);
    };
    c->onCaptureShown = p_.onCaptureShown;
    menubars_[key] = std::move(c);
    menubarSockets_[key] = devSocketPath;
    p_.background([client, appId, req = launchRequest(appId)] { (void)client->dispatch(appId, req); });
}

// The quit request leaves the main thread; the item goes when the answer is in.
void TovraWindowRegistry::quitSequence(const std::string &key, const std::string &req) {
    auto it = menubars_.find(key);
    if (it == menubars_.end())
        return;
    std::shared_ptr<TovraClient> client = it->second->client;
    std::string appId = it->second->appId();
    std::weak_ptr<bool> alive = alive_;
    auto main = p_.main;
    p_.background([this, alive, main, client, appId, key, req] {
        if (client)
            (void)client->dispatch(appId, req);
        main([this, alive, key, appId] {
            if (!alive.lock())
                return;
            auto node = menubars_.extract(key);
            std::optional<std::string> socket;
            if (auto s = menubarSockets_.extract(key))
                socket = s.mapped();
            if (!node)
                return;
            node.mapped()->close();
            lifecycle_.transition(appId, RenderPhase::destroyed);
            if (socket && p_.stopBySocket)
                p_.stopBySocket(*socket);
        });
    });
}

void TovraWindowRegistry::trayAction(const std::string &key, const Value &action) {
    auto it = menubars_.find(key);
    if (it == menubars_.end())
        return;
    std::shared_ptr<TovraClient> client = it->second->client;
    std::string appId = it->second->appId();
    if (!client)
        return;
    if (const Value *sel = action.find("onSelect"); sel && sel->isString()) {
        // A socket verb, not a bridge action: it goes as a request of its own.
        p_.background([client, req = trayHandlerRequest(appId, sel->asString())] { (void)client->dispatchInproc(req); });
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    p_.main([this, alive, key, action, client, appId] {
        if (!alive.lock())
            return;
        const Value *quit = action.find("quit");
        const Value *open = action.find("open");
        if (quit && quit->isBool() && quit->asBool())
            quitSequence(key, kTrayQuit);
        else if (open && open->isString())
            p_.background([client, appId, req = trayOpenRequest(open->asString())] { (void)client->dispatch(appId, req); });
    });
}

void TovraWindowRegistry::closeMenubarsForScope(const std::string &scope) {
    for (auto it = menubars_.begin(); it != menubars_.end();) {
        if (it->second->scope() != scope) {
            ++it;
            continue;
        }
        std::unique_ptr<MenubarController> c = std::move(it->second);
        menubarSockets_.erase(it->first);
        it = menubars_.erase(it);
        c->close();
        lifecycle_.transition(c->appId(), RenderPhase::destroyed);
    }
}

void TovraWindowRegistry::pushLocaleToMenubars(const std::string &code) {
    for (const auto &[k, c] : menubars_)
        if (c->client)
            p_.background([client = c->client, req = localeRequest(code)] { (void)client->dispatch("system", req); });
}

void TovraWindowRegistry::setMenubarTitle(const std::string &appId, const std::string &scope, const std::string &title) {
    if (auto *c = menubar(appId, scope); c && c->item()->hasButton())
        c->item()->applyTitle(title);
}

void TovraWindowRegistry::trayUpsert(const TrayUpsert &u, const std::string &scope) {
    if (scope == "default" && !menubar(u.appId, scope))
        if (auto entry = fetchEntryFromDaemon(u.appId); entry && entry->style() == WindowStyle::tray)
            openMenubar(*entry, scope, nullptr, std::nullopt);
    MenubarController *c = menubar(u.appId, scope);
    if (c == nullptr) {
        hostLog("[tray] upsert appId=" + u.appId + " scope=" + scope +
                " but no MenubarController; tovra must be tray-mode (ui root <Tray>)");
        return;
    }
    c->trayMenuItems = u.menu;
    c->onClickMode = u.onClick;
    c->labelIR = u.labelIR;
    if (c->renderLabelIR())
        return;
    c->labelIR.reset();
    StatusItem *item = c->item();
    if (!item->hasButton())
        return;
    item->applyTitle(u.title);
    if (u.title.find('\n') != std::string::npos)
        return;
    if (u.sparkline && !u.sparkline->empty() && item->setSparkline(*u.sparkline))
        return;
    if (u.title.empty() && u.icon && !u.icon->empty() && item->setSymbol(*u.icon, u.iconColor.value_or(""), u.trayId))
        return;
    item->clearImage();
}

void TovraWindowRegistry::trayRemove(const std::string &appId, const std::string &scope) {
    auto node = menubars_.extract(menubarKey(scope, appId));
    menubarSockets_.erase(menubarKey(scope, appId));
    if (!node)
        return;
    node.mapped()->close();
    lifecycle_.transition(appId, RenderPhase::destroyed);
}

} // namespace tovra::host
