#include "core/api/core_open.h"

#include "core/api/dispatcher.h"
#include "core/api/plugin_verbs.h"
#include "core/api/scheduler_verbs.h"
#include "core/api/mcp_entries.h"
#include "core/base/io.h"
#include "core/base/log.h"
#include "core/plugins/builtin/builtin_plugins.h"
#include "core/api/runtime_adapter.h"
#include "core/plugins/plugin_resolver.h"
#include "core/plugins/stdio_backend.h"
#include "core/plugins/wasm_plugin.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::api {

namespace {

Result<std::string> homeDirectory() {
    if (const char *h = std::getenv("HOME"); h && h[0] != '\0')
        return std::string(h);
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] != '\0')
        return std::string(pw->pw_dir);
    return fail(Error::NoHome);
}

// mkdir -p: the parents with mode 0755, the data directory itself 0700, as it holds every
// record of the user. A directory that exists already keeps its mode, which is answered so
// the open can warn about it; none when it was made here.
Result<std::optional<mode_t>> ensureDataDir(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::optional<mode_t>(st.st_mode & 07777);
    if (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        TRY_STATUS(ensureDirRecursive(std::string_view(path).substr(0, slash)));
    TRY_STATUS(ensureDirRecursive(path, 0700));
    return std::optional<mode_t>();
}

Loop::Handlers loopHandlers(Core &core) {
    Loop::Handlers h;
    h.bridge = [&core](Arena &arena, uint64_t window, std::string_view appId,
                       std::string_view text) -> Result<std::string> {
        if (!core.runtime)
            return fail(Error::Internal);
        return core.runtime->handleBridgeRequest(arena, window, appId, text);
    };
    h.envelope = [&core](Arena &arena, std::string_view text) { return dispatchSocketRequest(core, arena, text); };
    h.event = [&core](const PluginEvent &e) {
        std::shared_lock hooks(core.hookLock);
        if (core.hooksLive && core.runtime)
            core.runtime->onPluginEvent(e);
    };
    h.isPluginCall = [&core](Arena &arena, std::string_view text) {
        auto v = json::parse(arena, text);
        return core.runtime && v && v->isObject() && core.runtime->isPluginAction(v->stringOr("action", ""));
    };
    h.waitsForUser = [&core](Arena &arena, std::string_view text) {
        auto v = json::parse(arena, text);
        return core.runtime && v && v->isObject() && core.runtime->waitsForUserAction(v->stringOr("action", ""));
    };
    return h;
}

void openFailed(const std::string &what) { log::error("runtime", "tovra_open: " + what); }

// Child-process plugins: their notifications queue on the loop, their standard error reaches
// the development ring while a watcher is connected.
std::unique_ptr<plugins::PluginBackend> stdioBackend(Core &core) {
    runtime::Runtime *rt = runtimeOf(core);
    Core *c = &core;
    return std::make_unique<plugins::StdioBackend>(
        core.io,
        [c](std::string_view name, std::string_view payload, std::string_view source, std::string_view version) {
            loopAsyncEnqueue(*c, name, payload, source, version);
        },
        rt ? &rt->devRequestLog : nullptr);
}

// The plugin registry with the built-ins, before the runtime that routes to it exists.
bool openPlugins(Core &core) {
    auto host = std::make_shared<plugins::Resolver>(core.io);
    host->setBackend(plugins::PluginKind::Wasm, plugins::wasm::makeBackend());
    auto states = plugins::builtin::registerStatic(*host->registry());
    if (!states) {
        log::warning("runtime", "static plugin register failed: " + std::string(errorName(states.error())));
        return false;
    }
    core.builtins = *states;
    core.beforeClose.push_back([s = *states](Core &) { plugins::builtin::stopWorkers(*s); });
    host->keepAlive(std::move(*states));
    core.plugins = std::move(host);
    return true;
}

// The tovras shipped beside the program, which the host installs trusted at every start: in
// TOVRA_RESOURCES_DIR, else in the resources directory beside the program, as the host finds them.
std::string bundledTovrasDir(const EnvMap &env) {
    if (auto it = env.find("TOVRA_RESOURCES_DIR"); it != env.end() && !it->second.empty())
        return it->second + "/tovras";
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    std::string dir(exe, size_t(n));
    dir.resize(dir.find_last_of('/') == 0 ? 1 : dir.find_last_of('/'));
    return dir + "/resources/tovras";
}

} // namespace

Result<std::string> resolveDataDir(const char *dataDir) {
    std::string dir;
    if (dataDir != nullptr && dataDir[0] != '\0')
        dir = dataDir;
    else if (const char *env = std::getenv("TOVRA_DATA_DIR"); env && env[0] != '\0')
        dir = env;
    else
        dir = TRY(homeDirectory()) + "/.tovra";
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return fail(errorFromErrno(errno));
        dir = std::string(cwd) + "/" + dir;
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

Core *openCore(const char *dataDir, const OpenOptions &options) {
    auto core = std::make_unique<Core>();

    // Data directory.
    auto dir = resolveDataDir(dataDir);
    if (!dir) {
        openFailed("data dir: " + std::string(errorName(dir.error())));
        return nullptr;
    }
    auto existingMode = ensureDataDir(*dir);
    if (!existingMode) {
        openFailed("data dir " + *dir + ": " + std::string(errorName(existingMode.error())));
        return nullptr;
    }
    core->dataDir = *dir;

    // Log file: a sink that cannot be opened is a warning, not a failure.
    core->logAttached = log::attachFile(core->dataDir).has_value();
    // The user's own directory is left as it is; the warning goes to the file too.
    if (*existingMode && (**existingMode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(**existingMode));
        log::warning("runtime", "tovra_open: data dir " + core->dataDir + " is open to other users (mode " + mode +
                                    "); its records are private only with mode 0700");
    }

    // Provider, with its schema and migrations.
    auto provider = storage::Provider::open(core->dataDir + "/tovra.sqlite3");
    if (!provider) {
        openFailed("Provider.open failed: " + std::string(errorName(provider.error())));
        if (core->logAttached)
            log::detachFile(core->dataDir);
        return nullptr;
    }
    core->provider = std::move(*provider);
    // Before any package is stored, so every stored cron row is armed.
    core->provider->setNextFire(&scheduler::computeNextFire);

    // Plugin registry and the built-in plugins.
    if (!openPlugins(*core)) {
        openFailed("plugin registry");
        core->provider.reset();
        if (core->logAttached)
            log::detachFile(core->dataDir);
        return nullptr;
    }

    // Runtime.
    if (options.makeRuntime)
        core->runtime = options.makeRuntime(*core);

    // Message loop, before anything can queue events on it.
    core->loop = std::make_unique<Loop>(loopHandlers(*core));
    core->scheduler = makeScheduler(*core, options.scriptRunner);

    // I/O interface and environment, made here so no thread races to make them later.
    core->env = buildEnvMap();

    // Hotkey presses and clipboard changes queue their events on the loop from now on.
    plugins::builtin::Services services;
    services.enqueue = [c = core.get()](std::string_view name, std::string_view payload, std::string_view source) {
        loopAsyncEnqueue(*c, name, payload, source, "");
    };
    services.protectedDirs = {core->dataDir, pluginsDirOf(*core)};
    if (std::string bundled = bundledTovrasDir(core->env); !bundled.empty())
        services.protectedDirs.push_back(std::move(bundled));
    if (!plugins::builtin::start(*core->builtins, std::move(services)))
        log::warning("runtime", "tovra_open: clipboard watcher not started");

    // Disk plugins, once the loop can take the events of those that start.
    core->plugins->setBackend(plugins::PluginKind::Stdio, stdioBackend(*core));
    (void)core->plugins->resolveDisk(pluginsDirOf(*core));

    // Host adapters.
    if (NotifyStore::wanted())
        core->notifyStore = std::make_unique<NotifyStore>();

    // The loop worker, last. Without it requests run on their callers' threads.
    if (options.startWorker) {
        if (auto st = core->loop->start(); !st)
            log::warning("runtime", "tovra_open: loop worker not started: " + std::string(errorName(st.error())));
    }
    return core.release();
}

void closeCore(Core *core) {
    if (core == nullptr)
        return;
    // The agent server's tools let go of the handle first, while their calls still succeed.
    leaveMcpRegistry(*core);
    // Entries from now on fail at once; servers and watchers stop before we wait for callers.
    core->gate.beginClose();
    // A plugin that never answers would hold its callers (connections, jobs, the loop's call
    // threads) past every bound below: their calls end now, with an error.
    if (core->plugins)
        core->plugins->endCalls();
    // Job threads are not calls of the gate; a job stuck past the bound keeps the handle,
    // which is then left allocated rather than freed under it. First, because ending the
    // scripts' children also frees a request that the server's teardown would wait for.
    bool jobsEnded = !core->scheduler || core->scheduler->close();
    for (auto &step : core->beforeClose)
        step(*core);
    core->gate.waitIdle();
    // No press or clipboard change reaches the loop after this.
    if (core->builtins)
        plugins::builtin::stop(*core->builtins);
    {
        std::unique_lock hooks(core->hookLock);
        core->hooksLive = false;
    }
    core->loop->close();
    // No call reaches a plugin any more: disk plugins stop before what they point into goes.
    if (core->plugins)
        core->plugins->retireDiskPlugins();
    if (!jobsEnded)
        return;
    core->scheduler.reset();
    if (core->provider)
        core->provider->setNotifyHook({}); // it points into the runtime, freed next
    core->runtime.reset();
    core->plugins.reset();
    core->provider.reset(); // no checkpoint: the database is closed as it stands
    core->notifyStore.reset();
    if (core->logAttached)
        log::detachFile(core->dataDir);
    delete core;
}

} // namespace tovra::api
