#include "core/runtime/runtime.h"

#include "core/runtime/bridge.h"
#include "core/runtime/json_pointer.h"
#include "core/vocabulary/catalog.h"
#include "core/runtime/support.h"

namespace tovra::runtime {

namespace {

constexpr std::string_view kAppNamespaces[] = {"state", "settings", "t"};

bool isAppNamespace(std::string_view first) {
    for (std::string_view n : kAppNamespaces)
        if (n == first)
            return true;
    return false;
}

// The manifest as a window sees it: without its script text.
json::Value manifestForWindow(Arena &a, const json::Value &manifest) {
    json::Value out = json::Value::object();
    for (const json::Member *m = manifest.memberBegin(); m != manifest.memberEnd(); ++m)
        if (m->name != "scripts")
            out.append(a, m->name, m->value);
    return out;
}

std::string stateChangedEvent(std::string_view path, const json::Value &value) {
    std::string ev = R"({"type":"event","kind":"state.changed","path":)";
    json::appendQuoted(ev, path);
    ev += ",\"value\":";
    json::write(value, ev);
    ev += '}';
    return ev;
}

} // namespace

Runtime::Runtime(RuntimeOptions options)
    : limits_(options.limits), profile_(std::move(options.profile)), storage_(options.storage),
      settings_(options.settings), vector_(options.vector), hooks_(std::move(options.hooks)) {}

Runtime::~Runtime() = default;

int64_t Runtime::now() const { return hooks_.nowMs ? hooks_.nowMs() : systemNowMs(); }

std::string Runtime::locale() const {
    std::lock_guard lock(mutex_);
    return locale_;
}

std::mutex &Runtime::tovraMutex(std::string_view appId) {
    std::lock_guard lock(mutex_);
    auto it = tovraMutexes_.find(std::string(appId));
    if (it == tovraMutexes_.end())
        it = tovraMutexes_.emplace(std::string(appId), std::make_unique<std::mutex>()).first;
    return *it->second;
}

// ---- lifecycle ----

Result<AppRef> Runtime::buildRecord(std::string_view packageText, bool validate, const json::Value *parsed) {
    if (packageText.size() > limits_.maxPackageBytes)
        return fail(Error::ResourceTooLarge);
    if (validate && hooks_.validatePackage)
        TRY_STATUS(hooks_.validatePackage(packageText));
    auto rec = std::make_shared<AppRecord>();
    if (parsed != nullptr) {
        rec->package = json::clone(rec->arena, *parsed);
    } else {
        json::ParseOptions opts;
        opts.maxBytes = limits_.maxPackageBytes;
        opts.requireUtf8 = false;
        auto tree = json::parse(rec->arena, packageText, opts);
        if (!tree)
            return fail(Error::ValidationManifest);
        rec->package = *tree;
    }
    const json::Value *manifest = rec->package.findObject("manifest");
    const json::Value *id = manifest ? manifest->findString("id") : nullptr;
    if (id == nullptr || id->asString().empty())
        return fail(Error::ValidationManifest);
    rec->appId = std::string(id->asString());
    rec->packageText = json::toString(rec->package);
    if (const json::Value *ui = rec->package.findObject("ui"))
        rec->isTray = ui->stringOr("type", "") == "Tray";

    if (const json::Value *req = manifest->find("requires"); req && req->isArray()) {
        for (const json::Value &entry : *req) {
            const json::Value *plugin = entry.findString("plugin");
            if (plugin == nullptr)
                continue;
            std::string_view ns = plugin->asString();
            std::string_view range = entry.stringOr("version", "");
            std::optional<std::string> version;
            if (hooks_.pluginResolve) {
                version = hooks_.pluginResolve(ns, range);
                if (!version && hooks_.provisionPlugin && hooks_.provisionPlugin(ns, range))
                    version = hooks_.pluginResolve(ns, range);
            }
            if (!version) {
                if (!hooks_.pluginHasNamespace || !hooks_.pluginHasNamespace(ns))
                    return fail(Error::NotFoundPlugin);
                logWarning("tovra " + rec->appId + " requires " + std::string(ns) + " " + std::string(range) +
                           ": no registered version satisfies it");
                return fail(Error::PluginVersionUnsatisfied);
            }
            rec->pluginVersions.push_back({std::string(ns), std::move(*version)});
        }
    }
    return rec;
}

void Runtime::putRecord(AppRef rec) {
    AppRef replaced;
    {
        std::lock_guard lock(mutex_);
        auto &slot = apps_[rec->appId];
        if (slot)
            rec->visible = slot->visible.load(); // a reinstall does not hide a shown tovra
        replaced = std::move(slot);
        slot = std::move(rec);
    }
    // `replaced` is released here, outside the mutex; a running action that still holds
    // it keeps it alive until it ends.
}

Status Runtime::installTovra(std::string_view packageText) {
    try {
        putRecord(TRY(buildRecord(packageText)));
        return {};
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

Status Runtime::installValidatedTovra(std::string_view packageText, const json::Value *parsed) {
    try {
        putRecord(TRY(buildRecord(packageText, false, parsed)));
        return {};
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

bool Runtime::isLoaded(std::string_view appId) const {
    std::lock_guard lock(mutex_);
    return apps_.contains(std::string(appId));
}

AppRef Runtime::beginAppActivity(std::string_view appId) const {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(std::string(appId));
    return it == apps_.end() ? nullptr : it->second;
}

Status Runtime::launchApp(std::string_view appId) {
    try {
        return launchUnlocked(appId);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

// The package is read once before the tovra's mutex is taken, so an id that names no
// installed tovra (a client may send any) leaves no mutex behind, and once more under it: an
// uninstall deletes the row before it quits the tovra under that mutex, so a row read
// earlier must not be loaded after the quit.
Status Runtime::launchUnlocked(std::string_view appId) {
    // An attach on the main thread must not wait behind a long action of a loaded tovra.
    if (isLoaded(appId))
        return {};
    if (!hooks_.loadPackage)
        return fail(Error::NotFoundTovra);
    auto stored = [&]() -> Result<std::string> {
        auto loaded = hooks_.loadPackage(appId);
        if (!loaded)
            return fail(Error::Internal);
        if (!loaded->has_value())
            return fail(Error::NotFoundTovra);
        return std::move(**loaded);
    };
    TRY_STATUS(stored());
    std::lock_guard tovra(tovraMutex(appId));
    if (isLoaded(appId))
        return {};
    std::string package = TRY(stored());
    AppRef rec = TRY(buildRecord(package));
    if (rec->appId != appId)
        return fail(Error::ValidationManifest);
    putRecord(std::move(rec));
    appTree(appId);
    refreshTray(appId);
    return {};
}

void Runtime::quitApp(std::string_view appId) {
    if (!isLoaded(appId) && windowsOf(appId).empty())
        return;
    std::lock_guard tovra(tovraMutex(appId));
    quitLocked(appId);
}

void Runtime::quitLocked(std::string_view appId) {
    std::vector<std::shared_ptr<Window>> ended;
    AppRef rec;
    std::shared_ptr<StateTree> tree;
    {
        std::lock_guard lock(mutex_);
        std::string key(appId);
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (it->second->appId == appId) {
                ended.push_back(it->second);
                it = windows_.erase(it);
            } else {
                ++it;
            }
        }
        if (auto it = apps_.find(key); it != apps_.end()) {
            rec = std::move(it->second);
            apps_.erase(it);
        }
        if (auto it = appStates_.find(key); it != appStates_.end()) {
            tree = std::move(it->second);
            appStates_.erase(it);
        }
        pendingConfirm_.erase(key);
    }
    subs_.removeApp(appId);
    for (auto &w : ended) {
        std::lock_guard sink(w->sinkMutex);
        w->sink = nullptr;
        w->sinkCtx = nullptr;
        w->live = false;
    }
    if (rec && rec->isTray && hooks_.trayRemove) {
        if (!hooks_.trayRemove(appId, trayIdOf(*rec)))
            logWarning("quit " + std::string(appId) + ": tray item not removed");
    }
}

std::optional<std::string> Runtime::resolvedPluginVersion(std::string_view appId, std::string_view ns) const {
    AppRef rec = beginAppActivity(appId);
    if (!rec)
        return std::nullopt;
    for (const PluginVersion &pv : rec->pluginVersions)
        if (pv.ns == ns)
            return pv.version;
    return std::nullopt;
}

Result<std::string> Runtime::dupePackageJson(std::string_view appId) const {
    AppRef rec = beginAppActivity(appId);
    if (!rec)
        return fail(Error::NotFoundTovra);
    return rec->packageText;
}

bool Runtime::setVisible(std::string_view appId, bool visible) {
    AppRef rec = beginAppActivity(appId);
    if (!rec)
        return false;
    rec->visible = visible;
    return true;
}

bool Runtime::isVisible(std::string_view appId) const {
    AppRef rec = beginAppActivity(appId);
    return rec && rec->visible;
}

// ---- app state ----

// Initial contents: the manifest's state, the stored values of the declared non-secret
// settings, and the string table of the runtime's locale.
std::shared_ptr<StateTree> Runtime::makeAppTree(const AppRecord &rec) {
    auto tree = std::make_shared<StateTree>(std::initializer_list<std::string_view>{"state", "settings", "t"});
    const json::Value &manifest = rec.manifest();
    if (const json::Value *state = manifest.findObject("state"))
        tree->replaceMember("state", *state);
    if (settings_ != nullptr) {
        Arena a;
        for (std::string_view block : {"settings", "auth"}) {
            const json::Value *b = manifest.findObject(block);
            const json::Value *groups = b ? b->find("groups") : nullptr;
            if (groups == nullptr || !groups->isArray())
                continue;
            for (const json::Value &g : *groups) {
                const json::Value *fields = g.find("fields");
                if (fields == nullptr || !fields->isArray())
                    continue;
                for (const json::Value &f : *fields) {
                    const json::Value *key = f.findString("key");
                    std::string_view type = f.stringOr("type", "text");
                    if (key == nullptr || type == "secret" || type == "oauth")
                        continue;
                    auto stored = settings_->get(rec.appId, key->asString());
                    if (!stored || *stored == "null")
                        continue;
                    auto v = json::parse(a, *stored);
                    if (v)
                        tree->set({"settings", std::string(key->asString())}, *v);
                }
            }
        }
    }
    if (const json::Value *t = vocabulary::localizedStrings(manifest, locale()))
        tree->replaceMember("t", *t);
    return tree;
}

std::shared_ptr<StateTree> Runtime::appTree(std::string_view appId) {
    AppRef rec;
    {
        std::lock_guard lock(mutex_);
        if (auto it = appStates_.find(std::string(appId)); it != appStates_.end())
            return it->second;
        if (auto it = apps_.find(std::string(appId)); it != apps_.end())
            rec = it->second;
    }
    // Built outside the mutex: it reads the settings store.
    auto fresh = rec ? makeAppTree(*rec)
                     : std::make_shared<StateTree>(std::initializer_list<std::string_view>{"state", "settings", "t"});
    std::lock_guard lock(mutex_);
    auto [it, inserted] = appStates_.emplace(std::string(appId), fresh);
    return it->second;
}

std::optional<json::Value> Runtime::readAppState(Arena &out, std::string_view appId, std::string_view path) const {
    std::shared_ptr<StateTree> tree;
    {
        std::lock_guard lock(mutex_);
        auto it = appStates_.find(std::string(appId));
        if (it == appStates_.end())
            return std::nullopt;
        tree = it->second;
    }
    return tree->get(out, path);
}

void Runtime::setLocale(std::string_view locale) {
    std::vector<std::pair<std::string, AppRef>> apps;
    {
        std::lock_guard lock(mutex_);
        locale_ = std::string(locale);
        for (auto &[id, rec] : apps_)
            apps.emplace_back(id, rec);
    }
    // Every launched tovra gets the strings of the new locale, and its windows hear of it.
    for (auto &[id, rec] : apps) {
        const json::Value *t = vocabulary::localizedStrings(rec->manifest(), locale);
        routeWrite(id, 0, {"t"}, "/t", t ? *t : json::Value::object(), true);
    }
}

// ---- windows ----

Result<uint64_t> Runtime::attachWindow(std::string_view appId, std::string_view role, WindowSinkFn sink,
                                       void *sinkCtx) {
    try {
        if (role.empty())
            role = "main";
        TRY_STATUS(launchApp(appId));
        std::shared_ptr<Window> w;
        AppRef rec;
        {
            std::lock_guard lock(mutex_);
            for (auto &[id, win] : windows_)
                if (win->appId == appId && win->role == role) {
                    w = win;
                    w->attached = true; // under the mutex: trimDetached leaves it alone from here
                    break;
                }
            if (!w) {
                auto it = apps_.find(std::string(appId));
                if (it == apps_.end())
                    return fail(Error::NotFoundTovra); // quit while attaching
                rec = it->second;
            }
        }
        if (!w) {
            auto fresh = std::make_shared<Window>();
            fresh->appId = std::string(appId);
            fresh->role = std::string(role);
            fresh->tree = std::make_shared<StateTree>(std::initializer_list<std::string_view>{"manifest", "form"});
            Arena a;
            fresh->tree->replaceMember("manifest", manifestForWindow(a, rec->manifest()));
            std::lock_guard lock(mutex_);
            // Another attach of the same app and role may have won the race.
            for (auto &[id, win] : windows_)
                if (win->appId == appId && win->role == role) {
                    w = win;
                    break;
                }
            if (w) {
                w->attached = true;
            } else {
                fresh->attached = true;
                fresh->id = nextWindowId_++;
                windows_.emplace(fresh->id, fresh);
                w = std::move(fresh);
            }
        }
        appTree(appId);
        {
            std::lock_guard lock(w->sinkMutex);
            w->sink = sink;
            w->sinkCtx = sinkCtx;
            w->live = sink != nullptr;
        }
        w->attached = true;
        refreshTray(appId);
        return w->id;
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

void Runtime::detachWindow(uint64_t windowId) {
    std::shared_ptr<Window> w = findWindow(windowId);
    if (!w)
        return;
    w->attached = false;
    subs_.removeWindow(windowId);
    {
        // Waits for a sink call in progress on another thread; none starts afterwards.
        std::lock_guard lock(w->sinkMutex);
        w->sink = nullptr;
        w->sinkCtx = nullptr;
        w->live = false;
    }
    trimDetached(w);
}

void Runtime::trimDetached(const std::shared_ptr<Window> &detached) {
    std::vector<std::shared_ptr<Window>> ended;
    {
        std::lock_guard lock(mutex_);
        detached->detachedSeq = ++detachSeq_;
        std::vector<std::shared_ptr<Window>> idle;
        for (auto &[id, w] : windows_)
            if (w->appId == detached->appId && !w->attached)
                idle.push_back(w);
        if (idle.size() <= kDetachedWindowsKept)
            return;
        std::sort(idle.begin(), idle.end(), [](const auto &a, const auto &b) { return a->detachedSeq > b->detachedSeq; });
        // Taken out under the mutex while still detached: an attach marks the window it
        // finds as attached under the same mutex, so none can be reusing one of these.
        for (size_t i = kDetachedWindowsKept; i < idle.size(); ++i) {
            windows_.erase(idle[i]->id);
            ended.push_back(std::move(idle[i]));
        }
    }
    for (auto &w : ended)
        finishEnd(*w);
}

void Runtime::detachWindowOf(uint64_t windowId, void *sinkCtx) {
    std::shared_ptr<Window> w = findWindow(windowId);
    if (!w)
        return;
    // Under the sink's lock throughout, so that an attach cannot come between the check and
    // the detach (the subscription registry's lock is taken inside it and nothing else).
    {
        std::lock_guard lock(w->sinkMutex);
        if (w->sinkCtx != sinkCtx)
            return;
        w->attached = false;
        subs_.removeWindow(windowId);
        w->sink = nullptr;
        w->sinkCtx = nullptr;
        w->live = false;
    }
    trimDetached(w);
}

void Runtime::endWindow(uint64_t windowId) {
    std::shared_ptr<Window> w;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(windowId);
        if (it == windows_.end())
            return;
        w = std::move(it->second);
        windows_.erase(it);
    }
    finishEnd(*w);
}

void Runtime::finishEnd(Window &w) {
    w.attached = false;
    subs_.removeWindow(w.id);
    std::lock_guard lock(w.sinkMutex);
    w.sink = nullptr;
    w.sinkCtx = nullptr;
    w.live = false;
}

std::shared_ptr<Window> Runtime::findWindow(uint64_t windowId) const {
    if (windowId == 0)
        return nullptr;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(windowId);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> Runtime::windowsOf(std::string_view appId) const {
    std::vector<std::shared_ptr<Window>> out;
    std::lock_guard lock(mutex_);
    for (auto &[id, w] : windows_)
        if (w->appId == appId)
            out.push_back(w);
    return out;
}

uint64_t Runtime::focusedLocked(std::string_view appId) const {
    uint64_t best = 0;
    bool bestLive = false;
    for (auto &[id, w] : windows_) { // ascending ids: a later one of equal liveness wins
        if (w->appId != appId)
            continue;
        bool live = w->live;
        if (live || !bestLive) {
            best = id;
            bestLive = live;
        }
    }
    return best;
}

uint64_t Runtime::focusedWindow(std::string_view appId) const {
    std::lock_guard lock(mutex_);
    return focusedLocked(appId);
}

std::string Runtime::windowApp(uint64_t windowId) const {
    auto w = findWindow(windowId);
    return w ? w->appId : std::string();
}

uint64_t Runtime::resolveWindow(std::string_view appId, uint64_t windowId) const {
    std::lock_guard lock(mutex_);
    if (windowId != 0) {
        auto it = windows_.find(windowId);
        if (it != windows_.end() && it->second->appId == appId)
            return windowId;
    }
    return focusedLocked(appId);
}

// ---- routed writes ----

void Runtime::emitTo(const std::vector<std::shared_ptr<Window>> &windows, std::string_view path,
                     const json::Value &value) {
    if (windows.empty())
        return;
    std::string ev = stateChangedEvent(path, value);
    for (const auto &w : windows) {
        std::lock_guard lock(w->sinkMutex);
        if (w->sink != nullptr)
            w->sink(w->sinkCtx, ev.c_str());
    }
}

Result<bool> Runtime::routeWrite(std::string_view appId, uint64_t windowId, const std::vector<std::string> &tokens,
                                 std::string_view path, const json::Value &value, bool emit) {
    if (tokens.empty())
        return fail(Error::ValidationManifest);
    if (isAppNamespace(tokens[0])) {
        // Written also when the tovra has no window.
        if (!appTree(appId)->set(tokens, value))
            return false;
        if (emit)
            emitTo(windowsOf(appId), path, value);
        if (AppRef rec = beginAppActivity(appId); rec && rec->isTray)
            refreshTray(appId);
        return true;
    }
    std::shared_ptr<Window> w = findWindow(windowId);
    if (!w || w->appId != appId)
        return fail(Error::NoSession);
    if (!w->tree->set(tokens, value))
        return false;
    if (emit)
        emitTo({w}, path, value);
    return true;
}

std::expected<void, std::string> Runtime::mutateState(uint64_t windowId, std::string_view path,
                                                      const json::Value &value, bool emit) {
    try {
        std::shared_ptr<Window> w = findWindow(windowId);
        if (!w)
            return std::unexpected(std::string("window not found"));
        auto tokens = pointer::parseForWrite(path);
        if (!tokens)
            return std::unexpected(std::move(tokens.error()));
        auto written = routeWrite(w->appId, windowId, *tokens, path, value, emit);
        if (!written || !*written)
            return std::unexpected(std::string(pointer::kBadPath));
        return {};
    } catch (const std::bad_alloc &) {
        return std::unexpected(std::string("OutOfMemory"));
    }
}

bool Runtime::bootstrapNamespace(uint64_t windowId, std::string_view ns, const json::Value &value) {
    try {
        std::shared_ptr<Window> w = findWindow(windowId);
        if (!w || ns.empty() || ns.find('/') != std::string_view::npos || !value.isObject())
            return false;
        if (ns == "state")
            appTree(w->appId)->mergeMissing(ns, value); // keeps what jobs, scripts and other windows wrote
        else if (isAppNamespace(ns))
            appTree(w->appId)->replaceMember(ns, value);
        else
            w->tree->replaceMember(ns, value);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

std::optional<std::string> Runtime::snapshotWindow(uint64_t windowId, bool withManifest) const {
    std::shared_ptr<Window> w = findWindow(windowId);
    if (!w)
        return std::nullopt;
    std::shared_ptr<StateTree> app;
    {
        std::lock_guard lock(mutex_);
        auto it = appStates_.find(w->appId);
        if (it != appStates_.end())
            app = it->second;
    }
    std::string out = "{";
    bool comma = false;
    if (withManifest) {
        const std::string_view m[] = {"manifest"};
        comma = w->tree->appendMembers(out, m, comma) || comma;
    }
    if (app) {
        comma = app->appendMembers(out, kAppNamespaces, comma) || comma;
    } else {
        out += comma ? "," : "";
        out += R"("state":{},"settings":{},"t":{})";
        comma = true;
    }
    const std::string_view skip[] = {"manifest"};
    w->tree->appendOtherMembers(out, skip, comma);
    out += '}';
    return out;
}

} // namespace tovra::runtime
