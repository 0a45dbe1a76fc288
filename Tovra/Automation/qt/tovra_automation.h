// Window automation: pictures of a tovra's window, popover or tray image, and scripts run in
// its page. The verb-level operations run on the verb's thread and reach the main thread
// through mainSync; the others run on the main thread. Windows are found through the provider
// (the window registry) set at launch; without one every operation fails at once.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class QWidget;
class QWebEngineView;

namespace tovra::host {

// What automation reads of the window registry. Main thread, except awaitReadyBlocking.
class TovraWindowProvider {
public:
    virtual ~TovraWindowProvider() = default;
    // The tovra's registered window, or nullptr (a menubar tovra, or none open).
    virtual QWidget *windowFor(const std::string &appId) = 0;
    // The web view recorded for the tovra and scope, or nullptr.
    virtual QWebEngineView *webView(const std::string &appId, const std::string &scope) = 0;
    virtual QWidget *menubarContentView(const std::string &, const std::string &) { return nullptr; }
    virtual QImage menubarButtonImage(const std::string &, const std::string &) { return {}; }
    virtual bool menubarPopoverShown(const std::string &, const std::string &) { return false; }
    // Shows the popover for a capture (no animation, renderer refreshed); false without a controller.
    virtual bool showMenubarForCapture(const std::string &, const std::string &) { return false; }
    virtual void hideMenubarPopover(const std::string &, const std::string &) {}
    // Blocks the calling thread (never the main one) until the tovra's renderer has painted and
    // stayed quiet for quietFor seconds, or until timeout; answers whether it painted.
    virtual bool awaitReadyBlocking(const std::string &, double, double) { return false; }
};

// Runs fn on the main thread and waits for it on a semaphore of its own; directly when already
// there. Refuses (false, fn not run) while the main thread is itself waiting on the core, which
// may be waiting on this very thread.
bool runOnMainSync(const std::function<void()> &fn);

template <class F>
auto mainSync(F &&f) -> std::optional<std::invoke_result_t<F>> {
    std::optional<std::invoke_result_t<F>> out;
    if (!runOnMainSync([&] { out.emplace(f()); }))
        return std::nullopt;
    return out;
}

namespace TovraAutomation {

void setProvider(TovraWindowProvider *provider);
TovraWindowProvider *provider();
// Directories no capture is written into (the data directories).
void setForbiddenDirs(std::vector<std::string> dirs);

QWebEngineView *findWebView(QWidget *view);
bool prepareForCapture(const std::string &appId, const std::string &scope);

bool doScreenshotForHost(const std::string &appId, const std::string &scope, const std::string &outPath,
                         bool frameless, const std::string &format, double quality);
bool doTrayImageForHost(const std::string &appId, const std::string &scope, const std::string &outPath);
bool takeScreenshot(const std::string &appId, const std::string &scope, const std::string &outPath, bool frameless,
                    const std::string &format, double quality);
// Without a window system that holds what is on screen, a window's picture gets its open pull-down
// menus (windows of their own) painted over it where they stand.
void paintOpenMenus(QImage &img, QWidget *win);
bool snapshotWebView(QWebEngineView *view, const std::string &outPath, const std::string &format, double quality);

// The script's result when it is a string; nothing after 1 s.
std::optional<std::string> evalJSStringSync(QWebEngineView *view, const QString &js);

// PNG, JPEG (quality 0 to 1) or WebP (quality × 100; negative: lossless) by the format string.
std::optional<std::string> encodeRep(const QImage &image, std::string_view format, double quality);
std::optional<std::string> encodeWebP(const QImage &image, double quality);

QWebEngineView *resolveWebView(const std::string &appId, const std::string &scope);
// The result as text (strings as they are, other values as JSON); nothing after 5 s.
std::optional<std::string> evalWebView(const std::string &appId, const std::string &scope, const std::string &js);
std::optional<std::string> doEvalForHost(const std::string &appId, const std::string &scope, const std::string &js);
// The web half of a reload: the page is served afresh. False when the tovra has no web view.
bool reloadWebView(const std::string &appId, const std::string &scope);

} // namespace TovraAutomation

// Answers "host.window.screenshot" and "host.window.eval" through TovraAutomation.
void installCaptureVerbs();

} // namespace tovra::host
