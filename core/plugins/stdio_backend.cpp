#include "core/plugins/stdio_backend.h"

#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/base/log.h"

namespace tovra::plugins {

StdioBackend::StdioBackend(Io &io, Enqueue enqueue, const std::atomic<bool> *devLog, StdioLimits limits)
    : io_(io), enqueue_(std::move(enqueue)), devLog_(devLog), limits_(limits) {}

std::optional<PluginBackend::Started> StdioBackend::start(const DiskPlugin &pkg, Purpose purpose) {
    auto child = StdioPlugin::spawn(io_, pkg.ns, pkg.exePath, limits_, devLog_);
    if (!child) {
        log::warning("runtime", "stdio plugin " + pkg.ns + " spawn / handshake failed (" + pkg.dir +
                                    "): " + std::string(errorName(child.error())));
        return std::nullopt;
    }
    if (!(*child)->startThreads()) {
        log::warning("runtime", "stdio plugin " + pkg.ns + " reader thread failed to start (" + pkg.dir +
                                    "): ReaderDead");
        return std::nullopt;
    }
    if (purpose == Purpose::Fresh)
        log::info("runtime", "stdio plugin " + pkg.ns + " loaded from " + pkg.dir);
    try {
        std::lock_guard lock(liveMu_);
        live_.insert(child->get());
        if (callsEnded_)
            (*child)->endCalls();
    } catch (const std::bad_alloc &) {
        return std::nullopt; // the child is stopped with its record
    }
    return Started{child->release(), StdioPlugin::providerDispatch};
}

void StdioBackend::registered(const Plugin &plugin) {
    auto *child = static_cast<StdioPlugin *>(plugin.ctx);
    if (!enqueue_ || child == nullptr)
        return;
    Arena arena;
    auto root = json::parse(arena, plugin.manifestJson);
    if (!root || !root->isObject())
        return;
    const json::Value *m = root->find("manifest") ? root->findObject("manifest") : &*root;
    const json::Value *backend = m ? m->findObject("backend") : nullptr;
    const json::Value *emits = backend ? backend->find("emits") : nullptr;
    if (emits == nullptr || !emits->isArray())
        return;
    std::string version = manifestVersion(plugin.manifestJson);
    for (const json::Value &e : *emits) {
        if (!e.isString())
            continue;
        std::string uri(e.asString());
        auto onUpdate = [enqueue = enqueue_, ns = plugin.ns, version](std::string_view u, std::string_view params) {
            enqueue(ns + "." + std::string(u), params, ns, version);
        };
        if (auto st = child->subscribe(uri, onUpdate); !st)
            log::warning("runtime", "stdio plugin " + plugin.ns + " subscribe(" + uri +
                                        ") failed: " + std::string(errorName(st.error())));
        else
            log::info("runtime", "stdio plugin " + plugin.ns + " subscribed to " + uri);
    }
}

void StdioBackend::retire(void *ctx) {
    auto *child = static_cast<StdioPlugin *>(ctx);
    {
        std::lock_guard lock(liveMu_);
        live_.erase(child);
    }
    delete child;
}

void StdioBackend::endCalls() {
    std::lock_guard lock(liveMu_);
    callsEnded_ = true;
    for (StdioPlugin *child : live_)
        child->endCalls();
}

} // namespace tovra::plugins
