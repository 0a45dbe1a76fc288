// A tovra drawn by the page of the web folder in a Qt WebEngine view. The views share one
// off-the-record profile holding the "tovra" scheme handler, which serves each page for the
// tovra its address names, and a bridge script at document creation (main world, main frame);
// each page has a QWebChannel whose objects "tovraBridge" and "tovraLifecycle" take its posts. Bridge requests go to the window's
// client off the main thread; their answers and the runtime's events come back into the page.
// Everything here runs on the main thread except the sink, which only hops to it.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/Web/web_serve.h"

#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWebChannel;
class QWebEngineProfile;

namespace tovra::host {

class TovraWebView;
class TovraWindow;

// The sink context handed to the core: it outlives every call of the sink because the view
// detaches from the core before letting go of it.
struct SessionSinkBox : std::enable_shared_from_this<SessionSinkBox> {
    QPointer<TovraWebView> webView;
};

// The core's window sink: copies the event and carries it into the page on the main thread.
extern "C" void windowSinkTrampoline(void *ctx, const char *eventJson);

struct WebViewOptions {
    std::shared_ptr<TovraClient> client;
    std::string appId;
    std::string scope = "default";
    std::optional<std::string> locale;
    std::string webRoot;      // empty: webRootDir()
    std::string hostLanguage; // empty: the host's language now
    // Where clicked web and mail links go; empty: the desktop's opener.
    std::function<void(const QUrl &)> opener;
    // A paint the page reported.
    std::function<void()> onPaint;
    // The window's model: it takes the attachment (client, sink box, open flag) and reloads the
    // page through this view. None: the view keeps the attachment itself.
    std::shared_ptr<TovraWindow> model;
};

class TovraWebView : public QWebEngineView {
    Q_OBJECT
public:
    // Registers the "tovra" scheme; must run before the application object exists. Also sets
    // the process up for WebEngine (shared GL contexts, no sandbox as root unless told).
    static void registerScheme();
    // The folder of the web files: TOVRA_RESOURCES_DIR/web, else resources/web beside the program.
    static std::string webRootDir();
    // "tovra://<percent-encoded appId>/".
    static QUrl pageUrl(const std::string &appId);

    explicit TovraWebView(WebViewOptions options, QWidget *parent = nullptr);
    ~TovraWebView() override;

    const std::string &appId() const { return options_.appId; }
    const std::string &scope() const { return options_.scope; }
    bool isWindowOpen() const { return windowOpen_; }
    // The profile every view of the host's own runtime draws in (a development runtime's
    // window has one of its own). Made on first use.
    static QWebEngineProfile *sharedProfile();

    // Loads the page again from the scheme handler, with fresh boot data.
    void reloadFromOrigin();

    // After the tovra was uninstalled: empties its origin's web storage in the shared profile
    // (local and session storage, IndexedDB, cache storage, cookies, and the HTTP cache), so
    // a later package under the id starts empty. Pages of the id opened meanwhile load once it
    // is done. Main thread.
    static void forgetStorage(const std::string &appId);

    // Evaluates an event text in the page when it listens for events.
    void deliverEvent(const std::string &eventJson);
    // Lives as long as this view: what the window registry keeps (weakly) for it.
    std::weak_ptr<void> registryHandle() const { return handle_; }
    // The view behind a registry handle, or nullptr once it is gone. Main thread.
    static TovraWebView *fromRegistryHandle(const std::weak_ptr<void> &handle);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Page;
    friend class Page;
    friend class BridgePort;
    void onBridgePost(const QJsonValue &body);
    void onLifecyclePost();
    void sendSnapshot();
    bool fromOwnPage() const;
    void openOutside(const QUrl &url);
    void attach();
    void loadPage();
    void onRendererEnded(int status, int exitCode);
    void showEndedMessage();
    web::ServeContext serveContext() const;
    static void giveBackMemory();

    WebViewOptions options_;
    QWebEngineProfile *profile_ = nullptr;
    Page *page_ = nullptr;
    QWebChannel *channel_ = nullptr;
    QString pageHost_;
    std::shared_ptr<SessionSinkBox> sinkBox_;
    std::shared_ptr<QPointer<TovraWebView>> handle_;
    bool windowOpen_ = false;
    bool devMode_ = false;
    // Whether the page of this load got the window's state since it first painted.
    bool snapshotSent_ = false;
    QWebEngineView *inspector_ = nullptr;
    // A renderer process ends for all the pages it serves, so one page's fault (or a kill) can
    // blank its neighbours: each is loaded again. Whether the page drew since its load began,
    // whether that load follows its renderer's end, and when its renderer ended lately.
    bool paintedSinceLoad_ = false;
    bool reloadAfterEnd_ = false;
    bool reloadPending_ = false;
    std::vector<double> rendererEnds_;
    // Shown in place of a page whose load after its renderer's end ended it again.
    QWidget *endedMessage_ = nullptr;
};

} // namespace tovra::host
