// Change notification: invalidate events for the subscribed windows, on the writer's thread
// for the runtime's own record writes and through the loop for writes from outside.
#include "core/runtime/runtime.h"
#include "core/runtime/support.h"

namespace tovra::runtime {

namespace {

// Queued through the event hook to wake the runtime on the loop. Its first byte cannot
// start a plugin's event name: the emit path refuses it.
constexpr std::string_view kExternalWake = "\x1F" "runtime.external_change";
constexpr std::string_view kExternalHint = R"({"kind":"full","origin":"external"})";

void notifyTrampoline(void *ctx, std::string_view appId, std::string_view collection, std::string_view hint) {
    static_cast<Runtime *>(ctx)->onProviderNotify(appId, collection, hint);
}

std::string invalidateEvent(std::string_view subscriptionId, std::string_view hint) {
    std::string ev;
    ev.reserve(96 + subscriptionId.size() + hint.size());
    ev += R"({"type":"event","kind":"invalidate","subscription_id":)";
    json::appendQuoted(ev, subscriptionId);
    ev += ",\"hint\":";
    ev += hint.empty() ? std::string_view("null") : hint;
    ev += '}';
    return ev;
}

} // namespace

storage::NotifyHook Runtime::notifyHook() { return storage::NotifyHook{this, &notifyTrampoline, true}; }

void Runtime::onProviderNotify(std::string_view appId, std::string_view collection, std::string_view hint) {
    try {
        if (appId.empty() || collection.empty()) {
            // Inside SQLite's commit: no statement may run here, and the provider's lock is
            // held, so nothing that might wait for storage. Mark the change and queue.
            externalPending_.store(true);
            if (hooks_.enqueueEventNoWait)
                hooks_.enqueueEventNoWait(kExternalWake, "", "runtime", "");
            else if (hooks_.enqueueEvent)
                hooks_.enqueueEvent(kExternalWake, "", "runtime", "");
            return;
        }
        sendInvalidations(SubscriptionRegistry::key(appId, collection), hint);
        if (AppRef rec = beginAppActivity(appId); rec && rec->isTray)
            refreshTray(appId);
    } catch (const std::bad_alloc &) {
        logWarning("change notification dropped: OutOfMemory");
    }
}

void Runtime::deliverExternalChanges() {
    try {
        // Cleared before the keys are read: a commit after this point queues another round.
        if (!externalPending_.exchange(false))
            return;
        for (const std::string &key : subs_.keys())
            sendInvalidations(key, kExternalHint);
    } catch (const std::bad_alloc &) {
        logWarning("external change notification dropped: OutOfMemory");
    }
}

void Runtime::sendInvalidations(std::string_view key, std::string_view hint) {
    std::vector<Subscription> subs = subs_.of(key);
    for (const Subscription &s : subs) {
        std::shared_ptr<Window> w = findWindow(s.windowId);
        if (!w)
            continue;
        std::string ev = invalidateEvent(s.id, hint);
        std::lock_guard lock(w->sinkMutex);
        if (w->sink != nullptr)
            w->sink(w->sinkCtx, ev.c_str());
    }
}

void Runtime::dispatchPluginEvent(std::string_view name, std::string_view payload, std::string_view source,
                                  std::string_view version) {
    if (name == kExternalWake) {
        deliverExternalChanges();
        return;
    }
    if (hooks_.pluginEvent)
        hooks_.pluginEvent(name, payload, source, version);
}

void Runtime::emitPluginEvent(std::string_view name, std::string_view payload, std::string_view source) {
    if (name.empty() || name.front() == kExternalWake.front())
        return;
    if (hooks_.enqueueEvent)
        hooks_.enqueueEvent(name, payload, source, "");
    else if (hooks_.pluginEvent)
        hooks_.pluginEvent(name, payload, source, "");
}

} // namespace tovra::runtime
