// The host side of one natively drawn window or popover: NativeAppleHost attaches the window
// to its runtime, answers the renderer's synchronous data requests, fetches the UI text and
// fills the window's state before the first pass; BridgeActionDispatcher runs confirm dialogs
// and toasts itself and sends every other handler step to the runtime; the sink trampoline
// turns the runtime's window events into the renderer's notices on the main thread.
//
// Writes keep their order: the mirror of local state writes, the confirm dialog's writes and
// the handler dispatches of one window all go through the host's one serial queue, so "set,
// then save" reaches the runtime in that order.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/TovraWindow/work_queues.h"
#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/scope.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovra::native {
class DataController;
}

namespace tovra::host {

// Where the renderer's four notices go; the Qt program forwards them to the renderer's
// notification hub. Called on the main thread.
class NativeNotices {
public:
    virtual ~NativeNotices() = default;
    virtual void dataInvalidated(const std::string &subscriptionId, const std::string &appId) = 0;
    virtual void stateChanged(const std::string &appId, const std::string &path) = 0;
    virtual void hostReload(const std::string &appId) = 0;
};
// Installed once by the program (tests install their own); none drops the notices.
void setNativeNotices(std::shared_ptr<NativeNotices> notices);
std::shared_ptr<NativeNotices> nativeNotices();

// The interface language's code ("en", "ja", ...): TOVRA_LOCALE, else LC_ALL, LC_MESSAGES or
// LANG, else "en". The shell's language setting replaces it when it has one.
std::string effectiveLanguage();
void setEffectiveLanguageProvider(std::function<std::string()> provider);

struct NativeAppleSinkBox {
    std::string appId;
};
// The window sink handed to the runtime: copies the text and delivers it on the main queue.
extern "C" void nativeAppleSinkTrampoline(void *ctx, const char *text);
// What the sink does on the main thread with one event text.
void deliverNativeEvent(const std::string &appId, const std::string &text);

// "native-" and a random UUID in canonical upper-case form.
std::string nativeRequestId();

// The strings table of a manifest for a window: the wanted locale (the override when given,
// else the interface language), the default locale, "en", "default", else the first table.
native::Object resolveLocaleStrings(const native::Object &manifest, const std::optional<std::string> &override);

class NativeAppleHost final : public native::DataDispatcher, public std::enable_shared_from_this<NativeAppleHost> {
public:
    // Attaches the window at once; a failed attachment is not retried (sessionOpen false).
    static std::shared_ptr<NativeAppleHost> make(std::shared_ptr<TovraClient> client, std::string appId,
                                                 std::string scope, std::optional<std::string> locale);
    // Detaches (when attached) before the sink box goes, so no event can reach a freed box.
    ~NativeAppleHost() override;

    std::optional<std::string> dispatchRaw(std::string_view action,
                                           const std::optional<native::Object> &params) override;
    // Holds the host weakly; nullopt once it is gone.
    std::function<std::optional<std::string>()> uiSource();
    std::optional<std::string> fetchUI();
    std::pair<native::Object, native::Object> fetchManifestState();
    // Off the main thread: the scope is touched on the main queue only.
    void bootstrap(const std::shared_ptr<native::ScopeRegistry> &scope);
    // The mirror for the root scope's local writes: each write on the window's serial queue.
    native::ScopeRegistry::Mirror stateMirror();

    const std::shared_ptr<TovraClient> &client() const { return client_; }
    const std::string &appId() const { return appId_; }
    const std::string &scope() const { return scope_; }
    bool sessionOpen() const { return sessionOpen_; }
    SerialQueue &writes() { return *writes_; }
    const std::shared_ptr<SerialQueue> &writeQueue() const { return writes_; }

    std::weak_ptr<native::ScopeRegistry> appleScope;
    std::weak_ptr<native::DataController> dataController;

private:
    NativeAppleHost(std::shared_ptr<TovraClient> client, std::string appId, std::string scope,
                    std::optional<std::string> locale);
    std::shared_ptr<TovraClient> client_;
    std::string appId_, scope_;
    std::optional<std::string> locale_;
    bool sessionOpen_ = false;
    std::unique_ptr<NativeAppleSinkBox> sinkBox_;
    std::shared_ptr<SerialQueue> writes_;
};

class BridgeActionDispatcher final : public native::ActionDispatcher {
public:
    // queue: the window's serial queue (the host's); the dispatcher keeps it alive.
    BridgeActionDispatcher(std::shared_ptr<TovraClient> client, std::string appId, std::shared_ptr<SerialQueue> queue);
    // Main thread.
    void dispatch(const native::Value &handler, const native::EvalCtx &ctx) override;

    // The confirm dialog waiting for an answer, per tovra (main thread).
    static bool confirmPending(const std::string &appId);
    static void clearPendingConfirms();

private:
    void presentConfirm(const std::optional<native::Value> &params, const native::EvalCtx &ctx);
    void acceptConfirm();
    void dismissConfirm();
    void writeConfirm(const native::Object &dialog);

    std::shared_ptr<TovraClient> client_;
    std::string appId_;
    std::shared_ptr<SerialQueue> queue_;
};

} // namespace tovra::host
