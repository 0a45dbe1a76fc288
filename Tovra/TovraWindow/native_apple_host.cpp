#include "Tovra/TovraWindow/native_apple_host.h"

#include "Tovra/Runtime/host_log.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "core/base/ulid.h"

#include <cstdlib>
#include <mutex>

namespace tovra::host {

using native::List;
using native::Object;
using native::Value;

namespace {

std::mutex hooksLock;
std::shared_ptr<NativeNotices> notices;
std::function<std::string()> languageProvider;

// The confirm dialog's accept action per tovra; main thread only.
std::map<std::string, std::function<void()>> &pendingConfirm() {
    static auto *m = new std::map<std::string, std::function<void()>>();
    return *m;
}

std::string languageOf(std::string_view tag) {
    // "ja_JP.UTF-8" → "ja"; C and POSIX say nothing about a language.
    std::string code(tag.substr(0, tag.find_first_of("_.@-")));
    if (code.empty() || code == "C" || code == "POSIX")
        return "";
    return code;
}

std::optional<Object> okData(const std::optional<std::string> &reply, std::string_view member = {}) {
    if (!reply)
        return std::nullopt;
    auto v = native::parseJSON(*reply);
    if (!v || !v->isObject())
        return std::nullopt;
    const Value *ok = v->find("ok");
    const Value *data = v->find("data");
    if (ok == nullptr || !ok->isBool() || !ok->asBool() || data == nullptr || !data->isObject())
        return std::nullopt;
    return data->asObject();
}

std::string envelope(std::string_view id, std::string_view action, const std::optional<Object> &params) {
    Object env;
    env.append("id", Value(id));
    env.append("action", Value(action));
    if (params)
        env.append("params", Value(*params));
    std::string out;
    if (!native::writeJSON(env, out))
        return {};
    return out;
}

} // namespace

void setNativeNotices(std::shared_ptr<NativeNotices> n) {
    std::lock_guard lock(hooksLock);
    notices = std::move(n);
}

std::shared_ptr<NativeNotices> nativeNotices() {
    std::lock_guard lock(hooksLock);
    return notices;
}

void setEffectiveLanguageProvider(std::function<std::string()> provider) {
    std::lock_guard lock(hooksLock);
    languageProvider = std::move(provider);
}

std::string effectiveLanguage() {
    {
        std::lock_guard lock(hooksLock);
        if (languageProvider)
            return languageProvider();
    }
    for (const char *name : {"TOVRA_LOCALE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char *v = std::getenv(name); v && v[0])
            if (std::string code = languageOf(v); !code.empty())
                return code;
    return "en";
}

std::string nativeRequestId() {
    uint8_t b[16];
    fillRandom(b, sizeof b);
    b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80); // variant 10
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "native-";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 15]);
    }
    return out;
}

void deliverNativeEvent(const std::string &appId, const std::string &text) {
    auto n = nativeNotices();
    if (!n)
        return;
    auto v = native::parseJSON(text);
    const Value *kind = v && v->isObject() ? v->find("kind") : nullptr;
    if (kind && kind->isString()) {
        if (kind->asString() == "invalidate") {
            if (const Value *sub = v->find("subscription_id"); sub && sub->isString()) {
                n->dataInvalidated(sub->asString(), appId);
                return;
            }
        } else if (kind->asString() == "state.changed") {
            const Value *p = v->find("path");
            std::string path = p && p->isString() ? p->asString() : "";
            hostLog("state.changed app=" + appId + " path=" + path);
            n->stateChanged(appId, path);
            return;
        }
    }
    n->hostReload(appId);
}

extern "C" void nativeAppleSinkTrampoline(void *ctx, const char *text) {
    if (ctx == nullptr || text == nullptr)
        return;
    // The runtime frees its text when this returns, and the box lives until closeWindow has
    // returned: copy both now, deliver later.
    std::string appId = static_cast<NativeAppleSinkBox *>(ctx)->appId;
    mainAsync([appId = std::move(appId), copy = std::string(text)] { deliverNativeEvent(appId, copy); });
}

Object resolveLocaleStrings(const Object &manifest, const std::optional<std::string> &override) {
    const Value *strings = manifest.find("strings");
    if (strings == nullptr || !strings->isObject() || strings->asObject().empty())
        return {};
    std::string wanted = override && !override->empty() ? *override : effectiveLanguage();
    const Value *dl = manifest.find("default_locale");
    std::string def = dl && dl->isString() ? dl->asString() : "en";
    hostLog("native strings locale=" + wanted + " override=" + (override ? *override : std::string("nil")) +
            " default=" + def);
    const Object &tables = strings->asObject();
    for (const std::string &key : {wanted, def, std::string("en"), std::string("default")})
        if (const Value *t = tables.find(key); t && t->isObject())
            return t->asObject();
    for (const auto &[k, t] : tables) // the first table in the manifest's own order
        if (t.isObject())
            return t.asObject();
    return {};
}

NativeAppleHost::NativeAppleHost(std::shared_ptr<TovraClient> client, std::string appId, std::string scope,
                                 std::optional<std::string> locale)
    : client_(std::move(client)), appId_(std::move(appId)), scope_(std::move(scope)), locale_(std::move(locale)),
      writes_(std::make_shared<SerialQueue>()) {}

std::shared_ptr<NativeAppleHost> NativeAppleHost::make(std::shared_ptr<TovraClient> client, std::string appId,
                                                       std::string scope, std::optional<std::string> locale) {
    std::shared_ptr<NativeAppleHost> host(
        new NativeAppleHost(std::move(client), std::move(appId), std::move(scope), std::move(locale)));
    host->sinkBox_ = std::make_unique<NativeAppleSinkBox>(NativeAppleSinkBox{host->appId_});
    host->sessionOpen_ = host->client_->openWindow(host->appId_, nativeAppleSinkTrampoline, host->sinkBox_.get());
    return host;
}

NativeAppleHost::~NativeAppleHost() {
    // Behind the writes still queued, so they reach the window before it detaches; the box
    // goes only after closeWindow has returned (it waits for a delivery in progress).
    writes_->async([client = client_, open = sessionOpen_, box = std::shared_ptr<NativeAppleSinkBox>(std::move(sinkBox_))] {
        if (open)
            client->closeWindow();
    });
}

std::optional<std::string> NativeAppleHost::dispatchRaw(std::string_view action, const std::optional<Object> &params) {
    std::string req = envelope(nativeRequestId(), action, params);
    if (req.empty()) {
        hostLog("[NativeAppleHost] dispatchRaw: failed to encode envelope");
        return std::nullopt;
    }
    return client_->dispatch(appId_, req);
}

std::function<std::optional<std::string>()> NativeAppleHost::uiSource() {
    std::weak_ptr<NativeAppleHost> weak = weak_from_this();
    return [weak]() -> std::optional<std::string> {
        if (auto h = weak.lock())
            return h->fetchUI();
        return std::nullopt;
    };
}

std::optional<std::string> NativeAppleHost::fetchUI() {
    auto reply = client_->dispatch(appId_, envelope("native-ui", "tovra.getUi", std::nullopt));
    if (!reply) {
        hostLog("[NativeAppleHost] tovra.getUi: no response");
        return std::nullopt;
    }
    auto v = native::parseJSON(*reply);
    const Value *ok = v && v->isObject() ? v->find("ok") : nullptr;
    const Value *data = v && v->isObject() ? v->find("data") : nullptr;
    if (ok == nullptr || !ok->isBool() || !ok->asBool() || data == nullptr) {
        hostLog("[NativeAppleHost] tovra.getUi: bad envelope: " + *reply);
        return std::nullopt;
    }
    std::string out;
    if (!(data->isObject() || data->isList()) || !native::writeJSON(*data, out)) {
        hostLog("[NativeAppleHost] tovra.getUi: data is not a JSON object");
        return std::nullopt;
    }
    return out;
}

std::pair<Object, Object> NativeAppleHost::fetchManifestState() {
    auto data = okData(client_->dispatch(appId_, envelope("native-mf", "tovra.getManifest", std::nullopt)));
    const Value *manifest = data ? data->find("manifest") : nullptr;
    if (manifest == nullptr || !manifest->isObject())
        return {};
    const Value *state = manifest->asObject().find("state");
    Object st = state && state->isObject() ? state->asObject() : Object{};
    return {std::move(st), resolveLocaleStrings(manifest->asObject(), locale_)};
}

void NativeAppleHost::bootstrap(const std::shared_ptr<native::ScopeRegistry> &scope) {
    auto [state, t] = fetchManifestState();
    std::weak_ptr<native::ScopeRegistry> weak = scope;
    mainAsync([weak, state, t] {
        if (auto s = weak.lock()) {
            s->setState(state);
            s->setT(t);
        }
    });
    (void)client_->stateBootstrapNamespace("state", native::encodeJSON(Value(state)));
    (void)client_->stateBootstrapNamespace("t", native::encodeJSON(Value(t)));
    // Queued after the manifest values, so the snapshot's namespaces replace them.
    if (auto snap = client_->stateSnapshot())
        mainAsync([weak, text = std::move(*snap)] {
            if (auto s = weak.lock())
                s->applySnapshot(text);
        });
}

native::ScopeRegistry::Mirror NativeAppleHost::stateMirror() {
    std::weak_ptr<SerialQueue> q = writes_;
    std::shared_ptr<TovraClient> client = client_;
    return [q, client](const std::string &path, const std::string &valueJSON) {
        if (auto queue = q.lock())
            queue->async([client, path, valueJSON] { (void)client->stateMutate(path, valueJSON, false); });
    };
}

BridgeActionDispatcher::BridgeActionDispatcher(std::shared_ptr<TovraClient> client, std::string appId,
                                               std::shared_ptr<SerialQueue> queue)
    : client_(std::move(client)), appId_(std::move(appId)), queue_(std::move(queue)) {}

bool BridgeActionDispatcher::confirmPending(const std::string &appId) { return pendingConfirm().count(appId) > 0; }

void BridgeActionDispatcher::clearPendingConfirms() { pendingConfirm().clear(); }

void BridgeActionDispatcher::dispatch(const Value &handler, const native::EvalCtx &ctx) {
    List steps = handler.isList() ? handler.asList() : List{handler};
    List remote;
    for (const Value &step : steps) {
        const Value *action = step.isObject() ? step.find("action") : nullptr;
        if (action == nullptr || !action->isString()) {
            remote.push_back(step);
            continue;
        }
        const std::string &name = action->asString();
        const Value *p = step.find("params");
        std::optional<Value> params = p ? std::optional<Value>(*p) : std::nullopt;
        if (name == "app.confirm")
            presentConfirm(params, ctx);
        else if (name == "app.confirm.accept")
            acceptConfirm();
        else if (name == "app.confirm.dismiss")
            dismissConfirm();
        else if (name == "app.toast")
            native::ToastStore::shared().push(appId_, params);
        else
            remote.push_back(step);
    }
    if (remote.empty())
        return;
    Value payload = remote.size() == 1 ? remote[0] : Value(std::move(remote));
    std::string text;
    if (!(payload.isObject() || payload.isList()) || !native::writeJSON(payload, text)) {
        hostLog("[BridgeActionDispatcher] handler not encodable: " + native::toJSON(payload));
        return;
    }
    std::optional<std::string> extra;
    if (ctx.state && ctx.state->isObject()) {
        Object o;
        for (const char *name : {"item", "index"})
            if (const Value *m = ctx.state->find(name))
                o.append(name, *m);
        std::string e;
        if (!o.empty() && native::writeJSON(o, e))
            extra = std::move(e);
    }
    queue_->async([client = client_, appId = appId_, text = std::move(text), extra = std::move(extra)] {
        if (!client->dispatchHandler(appId, text, extra))
            hostLog("[BridgeActionDispatcher] dispatchHandler returned nil");
    });
}

void BridgeActionDispatcher::writeConfirm(const Object &dialog) {
    std::string text;
    if (!native::writeJSON(dialog, text))
        return;
    queue_->async([client = client_, text = std::move(text)] {
        (void)client->stateMutate("/state/_ui/_confirm", text, true);
    });
}

void BridgeActionDispatcher::presentConfirm(const std::optional<Value> &params, const native::EvalCtx &ctx) {
    if (!params || !params->isObject())
        return;
    Object rest = params->asObject();
    rest.erase("onConfirm");
    rest.erase("onCancel");
    Object props = native::PropResolver::resolveProps("Confirm", rest, ctx);
    auto text = [&](const char *name, const char *fallback) {
        const Value *v = props.find(name);
        return v && v->isString() ? Value(v->asString()) : Value(fallback);
    };
    const Value *onConfirm = params->find("onConfirm");
    std::optional<Value> handler = onConfirm ? std::optional<Value>(*onConfirm) : std::nullopt;
    pendingConfirm()[appId_] = [client = client_, appId = appId_, queue = queue_, handler, ctx] {
        if (!handler)
            return;
        BridgeActionDispatcher d(client, appId, queue);
        List steps = handler->isList() ? handler->asList() : List{*handler};
        for (const Value &step : steps)
            d.dispatch(step, ctx);
    };
    Object dialog;
    dialog.append("show", Value(true));
    dialog.append("title", text("title", ""));
    dialog.append("description", text("description", ""));
    dialog.append("confirmLabel", text("confirmLabel", "Confirm"));
    dialog.append("cancelLabel", text("cancelLabel", "Cancel"));
    dialog.append("color", text("color", "primary"));
    writeConfirm(dialog);
}

void BridgeActionDispatcher::acceptConfirm() {
    auto &pending = pendingConfirm();
    std::function<void()> accept;
    if (auto it = pending.find(appId_); it != pending.end()) {
        accept = std::move(it->second);
        pending.erase(it);
    }
    Object closed;
    closed.append("show", Value(false));
    writeConfirm(closed);
    if (accept)
        accept();
}

void BridgeActionDispatcher::dismissConfirm() {
    pendingConfirm().erase(appId_);
    Object closed;
    closed.append("show", Value(false));
    writeConfirm(closed);
}

} // namespace tovra::host
