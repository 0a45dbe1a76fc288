#include "core/api/runtime_adapter.h"

#include "core/api/handler_path.h"
#include "core/api/host_adapters.h"
#include "core/api/plugin_verbs.h"
#include "core/base/log.h"
#include "core/packages/validator.h"
#include "core/plugins/builtin/hotkey.h"
#include "core/plugins/plugin_resolver.h"
#include "core/runtime/plugin_registry.h"
#include "core/ui/prop_resolver.h"

namespace tovra::api {

namespace {

// The tray builder's prop resolution over the UI evaluator; `data` expressions read rows
// through the runtime's list query.
Result<json::Value> resolveNodeProps(Arena &arena, std::string_view type, const json::Value &props,
                                     const json::Value &root, const runtime::Hooks::RowsFn &rows) {
    ui::directive::RowsSource source;
    source.ctx = const_cast<runtime::Hooks::RowsFn *>(&rows);
    source.fn = [](void *ctx, std::string_view collection, std::string_view query,
                   Arena &out) -> std::optional<std::string_view> {
        auto &fn = *static_cast<runtime::Hooks::RowsFn *>(ctx);
        auto text = fn ? fn(collection, query) : std::nullopt;
        if (!text)
            return std::nullopt;
        return out.copy(*text);
    };
    ui::directive::DirectiveContext ctx{arena, root, std::nullopt, source};
    return ui::prop_resolver::resolveProps(ctx, type, props);
}

} // namespace

runtime::Runtime *runtimeOf(Core &core) {
    auto *adapter = dynamic_cast<RuntimeAdapter *>(core.runtime.get());
    return adapter ? &adapter->runtime() : nullptr;
}

RuntimeWiring providerWiring(storage::Provider &provider) {
    RuntimeWiring w;
    w.storage = &provider;
    w.settings = &provider.settings();
    w.loadPackage = [p = &provider](std::string_view id) { return p->getTovraPackage(id); };
    // A stored package is checked again when it loads: it may predate today's rules.
    w.extra.validatePackage = [](std::string_view text) -> Status {
        Arena arena;
        auto r = validator::validatePackageJsonFull(arena, text);
        return r ? Status{} : fail(r.error());
    };
    return w;
}

std::unique_ptr<RuntimePort> makeRuntimePort(Core &core, RuntimeWiring wiring) {
    runtime::RuntimeOptions o;
    o.storage = wiring.storage;
    o.settings = wiring.settings;
    o.hooks = std::move(wiring.extra);
    runtime::Hooks &h = o.hooks;
    h.loadPackage = std::move(wiring.loadPackage);
    Core *c = &core;
    h.menubarSetTitle = [c](std::string_view app, std::string_view title) { return menubarSetTitle(*c, app, title); };
    h.trayUpsert = [c](std::string_view app, const json::Value &fields) { return trayUpsert(*c, app, fields); };
    h.trayRemove = [c](std::string_view app, std::string_view tray) { return trayRemove(*c, app, tray); };
    h.navigatorOpen = [c](std::string_view from, std::string_view to, std::string_view path, const json::Value *params) {
        return navigatorOpen(*c, from, to, path, params);
    };
    h.secrets.get = [c](std::string_view app, std::string_view key) { return secretsGet(*c, app, key); };
    h.secrets.set = [c](std::string_view app, std::string_view key, std::string_view v) {
        return secretsSet(*c, app, key, v);
    };
    h.secrets.remove = [c](std::string_view app, std::string_view key) { return secretsDelete(*c, app, key); };
    h.secrets.list = [c](std::string_view app) { return secretsList(*c, app); };
    h.notifications.post = [c](std::string_view app, const json::Value &f) { return notificationPost(*c, app, f); };
    h.notifications.cancel = [c](std::string_view app, std::string_view id) { return notificationCancel(*c, app, id); };
    h.notifications.list = [c](std::string_view app) { return notificationList(*c, app); };
    h.notifications.status = [c] { return notificationStatus(*c); };
    h.notifications.requestPermission = [c] { return notificationRequestPermission(*c); };
    h.runHandler = [c](uint64_t window, std::string_view app, std::string_view handler) -> Result<std::string> {
        Arena arena;
        return dispatchHandlerInner(*c, arena, window, app, handler, "");
    };
    h.resolveProps = resolveNodeProps;
    // The plugin host's registry, unless the wiring brings one; provisioning loads a
    // required plugin from the plugins directory when no registered version satisfies.
    if (!h.pluginDispatch && core.plugins) {
        runtime::useRegistry(h, core.plugins->registry());
        h.provisionPlugin = [c](std::string_view ns, std::string_view range) {
            return c->plugins && c->plugins->provision(pluginsDirOf(*c), ns, range);
        };
    }
    // The runtime's wake-up from inside a commit: were close waiting for the hook lock, a
    // shared lock here could wait behind it while an event job waits for this commit.
    // Skipped then: the handle is closing and nobody is left to hear of the change.
    h.enqueueEventNoWait = [c](std::string_view name, std::string_view payload, std::string_view source,
                               std::string_view version) {
        std::shared_lock hooks(c->hookLock, std::try_to_lock);
        if (!hooks.owns_lock() || !c->hooksLive || !c->loop)
            return;
        (void)c->loop->tryEnqueue(PluginEvent{std::string(name), std::string(payload), std::string(source),
                                              std::string(version)});
    };
    // Event jobs. The scheduler is made after the runtime, before any thread can raise events.
    if (!h.pluginEvent)
        h.pluginEvent = [c](std::string_view name, std::string_view payload, std::string_view source,
                            std::string_view version) {
            if (!c->scheduler)
                return;
            // A press belongs to the tovra that registered the hotkey, its source.
            std::optional<std::string_view> onlyApp;
            if (name == plugins::hotkey::kFiredEvent)
                onlyApp = source;
            c->scheduler->dispatchEvent(name, payload, source, version, onlyApp);
        };
    if (!h.enqueueEvent)
        h.enqueueEvent = [c](std::string_view name, std::string_view payload, std::string_view source,
                             std::string_view version) { loopAsyncEnqueue(*c, name, payload, source, version); };
    return std::make_unique<RuntimeAdapter>(std::make_unique<runtime::Runtime>(std::move(o)));
}

std::unique_ptr<RuntimePort> makeDefaultRuntime(Core &core) {
    if (!core.provider)
        return nullptr;
    auto port = makeRuntimePort(core, providerWiring(*core.provider));
    runtime::Runtime &rt = static_cast<RuntimeAdapter &>(*port).runtime();
    // Record writes tell the runtime through endWrite; every other committed write comes
    // through the commit hook. closeCore clears the hook before the runtime goes.
    core.provider->setNotifyHook(rt.notifyHook());
    core.provider->installCommitHook();
    // Only the system tovra loads at open; the others launch when first used.
    auto rows = core.provider->listTovras();
    Status loaded = rows ? Status{} : Status(fail(rows.error()));
    if (rows)
        for (const storage::PackageRow &row : *rows)
            if (row.id == "tovra")
                loaded = rt.installTovra(row.packageJson);
    if (!loaded)
        log::warning("runtime", "tovra_open: system tovra not loaded: " + std::string(errorName(loaded.error())));
    return port;
}

} // namespace tovra::api
