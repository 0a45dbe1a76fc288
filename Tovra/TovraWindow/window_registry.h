// Where a tovra is shown and what is shown: at most one window per tovra and one tray item
// per tovra and scope. The registry looks tovras up in their runtime, sends tray tovras to
// the tray, leaves the scene a context to build a window from, sets each window up when its
// content reports it (title, size, saved frame, frameless look, theme, observers), reports
// visibility and closing to the runtime, and opens windows onto development runtimes.
//
// Main thread only, no lock (openRemoteWindow's connecting half excepted). Requests whose answer is not read leave the main thread; the
// few that wait do so off the main thread and finish on it, so no core thread ever waits
// for a main thread that waits for it.
#pragma once

#include "Tovra/TovraWindow/frame_fit.h"
#include "Tovra/TovraWindow/menubar_controller.h"
#include "Tovra/TovraWindow/open_windows_store.h"
#include "Tovra/TovraWindow/renderer_lifecycle.h"
#include "Tovra/TovraWindow/window_key.h"
#include "Tovra/TovraWindow/work_queues.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovra::host {

class NativeAppleHost;

// One platform window of a tovra.
class HostWindow {
public:
    struct Observer {
        std::function<void()> moved; // moved or resized
        std::function<void()> willClose;
        std::function<void(bool visible)> visibility; // shown and not minimised
    };
    virtual ~HostWindow() = default;
    virtual void setObserver(std::optional<Observer> o) = 0;
    virtual void setTitle(const std::string &title) = 0;
    virtual void setMinimumSize(Size s) = 0;
    virtual void setFrameless() = 0;
    virtual void setDark(bool dark) = 0;
    virtual void setFrame(Frame f) = 0;
    virtual Frame frame() const = 0;
    virtual void setContentSize(Size s) = 0;
    virtual void center() = 0;
    virtual void bringToFront() = 0;
    virtual bool closable() const = 0;
    virtual void performClose() = 0; // as the user's close: the observer's willClose runs
    virtual void close() = 0;
};

// A development runtime's connection as the registry needs it.
struct RemoteConnection {
    std::shared_ptr<TovraClient> client;
    std::function<void(std::function<void()>)> setOnDisconnect;
};

struct RegistryPlatform {
    std::function<std::shared_ptr<TovraClient>()> userClient;
    std::function<std::shared_ptr<TovraClient>()> makeLocalClient;
    // role: "renderer" for windows, "normal" for the closing notice; nullopt when it fails.
    std::function<std::optional<RemoteConnection>(const std::string &path, bool renderer)> connect;
    std::function<void(const TovraWindowKey &)> postOpenWindow;
    std::function<void(const std::string &appId, const std::string &scope)> postOpenSettings;
    std::function<void()> promote;
    std::function<std::unique_ptr<StatusItem>(const TovraEntry &, std::shared_ptr<TovraClient>, const std::string &)>
        makeStatusItem;
    std::function<bool(const std::string &socket)> stopBySocket;
    std::function<void(const std::shared_ptr<TovraClient> &)> pushLocale;
    std::function<void(Task)> background; // global queues
    std::function<void(Task)> main;       // the main queue
    std::function<void(const std::string &appId)> onCaptureShown;
    // The available area of each screen there is now; unset or empty: none is known.
    std::function<std::vector<Frame>()> screens;
};

class TovraWindowRegistry {
public:
    struct Entry {
        std::shared_ptr<HostWindow> window;
        std::weak_ptr<void> webView;
        std::weak_ptr<NativeAppleHost> appleHost;
        std::string title;
        std::string scope;
        std::optional<std::string> devSocketPath;
        bool hasSettings = false;
        bool painted = false;
        TovraWindowKey key;
    };

    TovraWindowRegistry(RegistryPlatform platform, OpenWindowsStore &store, RendererLifecycle &lifecycle);

    std::optional<TovraEntry> fetchEntryFromDaemon(const std::string &appId);
    bool openWindow(const std::string &appId, const std::string &scope);
    // Opens a window (or item) for an entry in hand: the tray menu's and the store's way.
    void openEntry(const TovraEntry &entry, const std::string &scope);
    // Any thread: the connection and the lookup run on the caller's thread (they may wait for
    // the socket's time-out), the window opens on the main queue.
    bool openRemoteWindow(const std::string &socketPath, const std::string &appId,
                          std::optional<std::string> renderer, std::optional<std::string> locale, bool frameless,
                          std::optional<std::string> theme);
    std::optional<WindowContext> context(const TovraWindowKey &key) const;
    void registerWindow(const std::shared_ptr<HostWindow> &window, const TovraWindowKey &key);
    void close(const std::string &appId);
    void closeForScope(const std::string &appId, const std::string &scope);
    void attachAppleHost(const std::string &appId, const std::string &scope, std::weak_ptr<NativeAppleHost> host);
    void attachWebView(const std::string &appId, const std::string &scope, std::weak_ptr<void> webView);
    std::weak_ptr<void> webView(const std::string &appId, const std::string &scope) const;
    // The application's Settings command: the tovra whose settings open, when the key window
    // is one of the registry's windows of a tovra with settings; none opens the host's.
    std::optional<std::string> settingsTovraFor(const HostWindow *keyWindow) const;
    // After a language change: every window's title in its context's language.
    void retitleWindows();
    // The native painted notice; a window's first paint is logged once.
    void painted(const std::string &appId);

    // Tray items.
    void openMenubar(const TovraEntry &app, const std::string &scope, std::shared_ptr<TovraClient> clientOverride,
                     std::optional<std::string> devSocketPath);
    void closeMenubarsForScope(const std::string &scope);
    void pushLocaleToMenubars(const std::string &code);
    void setMenubarTitle(const std::string &appId, const std::string &scope, const std::string &title);
    MenubarController *menubar(const std::string &appId, const std::string &scope);
    // host.tray.upsert's work, on the main thread.
    struct TrayUpsert {
        std::string appId, trayId, title;
        std::optional<std::string> icon, iconColor, sparkline;
        std::vector<native::Value> menu;
        std::string onClick;
        std::optional<std::vector<native::Value>> labelIR;
    };
    void trayUpsert(const TrayUpsert &u, const std::string &scope);
    void trayRemove(const std::string &appId, const std::string &scope);

    // Fire-and-forget notices, any thread.
    static void pushVisibility(const std::function<void(Task)> &background, std::shared_ptr<TovraClient> client,
                               const std::string &appId, bool visible);
    void notifyDevWindowClosed(const std::string &socketPath, const std::string &appId);

    const std::map<std::string, Entry> &entries() const { return entries_; }
    const std::map<std::string, std::unique_ptr<MenubarController>> &menubarEntries() const { return menubars_; }
    const std::map<TovraWindowKey, WindowContext> &windowContexts() const { return contexts_; }
    void storeContext(const TovraWindowKey &key, WindowContext ctx) { contexts_[key] = std::move(ctx); }

    // Requests as the registry writes them (every member through the JSON writer).
    static std::string visibilityRequest(const std::string &appId, bool visible);
    static std::string devWindowClosedRequest(const std::string &appId);
    static std::string trayHandlerRequest(const std::string &appId, const std::string &handler);
    static std::string trayOpenRequest(const std::string &target);
    static std::string launchRequest(const std::string &appId);
    static std::string localeRequest(const std::string &code);

private:
    Frame fitToScreens(Frame saved) const;
    void closeWindowOf(Entry &e);
    void replaceOtherScope(const std::string &appId, const std::string &scope, bool *fronted);
    // By value: dropping the window's observer destroys the closure that called it.
    void onWindowClosed(TovraWindowKey key, std::shared_ptr<TovraClient> client, const HostWindow *window);
    void quitSequence(const std::string &key, const std::string &request);
    void trayAction(const std::string &key, const native::Value &action);

    RegistryPlatform p_;
    OpenWindowsStore &store_;
    RendererLifecycle &lifecycle_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::unique_ptr<MenubarController>> menubars_;
    std::map<std::string, std::optional<std::string>> menubarSockets_;
    std::map<TovraWindowKey, WindowContext> contexts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tovra::host
