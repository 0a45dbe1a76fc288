#include "Tovra/Automation/qt/tovra_automation.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/capture_support.h"
#include "Tovra/Automation/webp_shim.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_thread.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageWriter>
#include <QMenu>
#include <QJsonDocument>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <semaphore>

namespace tovra::host {

namespace {

std::atomic<TovraWindowProvider *> gProvider{nullptr};
std::mutex gDirsMutex;
std::vector<std::string> gForbiddenDirs;

std::vector<std::string> forbiddenDirs() {
    std::lock_guard lock(gDirsMutex);
    return gForbiddenDirs;
}

// The waiting rule for main-thread waits on an asynchronous call: the main loop keeps running
// in slices until the call is done or the time-out passes. A quit ends the wait: once the
// program is quitting no loop runs any more (each returns at once), and the quit must not
// wait behind a page that never answers.
bool waitOnMain(const std::function<bool()> &done, double timeoutS, double sliceS) {
    QElapsedTimer t;
    t.start();
    const auto limit = static_cast<qint64>(timeoutS * 1000);
    const int slice = std::max(1, static_cast<int>(sliceS * 1000));
    while (!done()) {
        if (t.elapsed() >= limit)
            return false;
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        if (loop.exec() < 0)
            return done();
    }
    return true;
}

// A script's value as text: strings as they are, other values as JSON; nothing for undefined.
std::optional<std::string> variantText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString().toStdString();
    if (v.typeId() == QMetaType::Bool)
        return std::string(v.toBool() ? "true" : "false");
    if (v.canConvert<double>() && v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QVariantMap) {
        double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
        return QString::number(d, 'g', 17).toStdString();
    }
    QJsonDocument doc = QJsonDocument::fromVariant(v);
    if (!doc.isNull())
        return doc.toJson(QJsonDocument::Compact).toStdString();
    return v.toString().toStdString();
}

// Runs a script and waits for its value by the waiting rule; a value after the deadline is dropped.
std::optional<std::string> evalWait(QWebEngineView *view, const QString &js, double timeoutS, double sliceS,
                                    bool stringsOnly) {
    struct State {
        bool done = false;
        std::optional<std::string> out;
    };
    auto st = std::make_shared<State>();
    view->page()->runJavaScript(js, [st, stringsOnly](const QVariant &v) {
        if (st->done)
            return;
        if (!stringsOnly)
            st->out = variantText(v);
        else if (v.typeId() == QMetaType::QString)
            st->out = v.toString().toStdString();
        st->done = true;
    });
    bool done = waitOnMain([&] { return st->done; }, timeoutS, sliceS);
    std::optional<std::string> out = done ? st->out : std::nullopt;
    st->done = true;
    return out;
}

bool writeBytes(const std::string &outPath, const std::optional<std::string> &bytes) {
    return bytes && capture::writeImageFile(outPath, *bytes, forbiddenDirs());
}

bool flat(const QImage &img) {
    return capture::isUniformColor(img.width(), img.height(), [&](int x, int y) {
        QColor c = img.pixelColor(x, y);
        if (!c.isValid())
            return std::optional<capture::Rgb>();
        return std::optional<capture::Rgb>(capture::Rgb{c.redF(), c.greenF(), c.blueF()});
    });
}

// A picture of a widget as it draws itself (the fall-back capture).
bool writeWidget(QWidget *w, const std::string &outPath, const std::string &format, double quality) {
    if (w->width() < 1 || w->height() < 1)
        return false;
    QImage img = w->grab().toImage();
    TovraAutomation::paintOpenMenus(img, w);
    return writeBytes(outPath, TovraAutomation::encodeRep(img, format, quality));
}

// A hidden popover shown for a picture or a script, on the main thread. Showing it queues
// work there (its page served afresh, which restarts its paints): that runs before this
// returns, so the wait for the renderer that follows meets the page that now shows.
std::optional<bool> shownForCapture(const std::string &appId, const std::string &scope) {
    auto shown = mainSync([&] { return TovraAutomation::prepareForCapture(appId, scope); });
    if (shown && *shown)
        mainSync([] { return true; });
    return shown;
}

} // namespace

bool runOnMainSync(const std::function<void()> &fn) {
    if (isMainThread() || QCoreApplication::instance() == nullptr ||
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        fn();
        return true;
    }
    // pending → running → done, or pending → refused when the main thread is found waiting
    // on the core while this closure still waits for it.
    enum Phase { pending, running, done, refused };
    struct Call {
        std::atomic<int> phase{pending};
        std::binary_semaphore finished{0};
        const std::function<void()> *fn;
    };
    auto call = std::make_shared<Call>();
    call->fn = &fn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call] {
            int expected = pending;
            if (!call->phase.compare_exchange_strong(expected, running))
                return;
            (*call->fn)();
            call->phase = done;
            call->finished.release();
        },
        Qt::QueuedConnection);
    for (;;) {
        if (call->finished.try_acquire_for(std::chrono::milliseconds(50)))
            return true;
        if (mainThreadCoreCallsInProgress() > 0) {
            int expected = pending;
            if (call->phase.compare_exchange_strong(expected, refused)) {
                hostLog("[tovra-automation] the main thread waits on the core; main-thread step refused");
                return false;
            }
        }
    }
}

namespace TovraAutomation {

void setProvider(TovraWindowProvider *provider) { gProvider = provider; }
TovraWindowProvider *provider() { return gProvider.load(); }

void setForbiddenDirs(std::vector<std::string> dirs) {
    std::lock_guard lock(gDirsMutex);
    gForbiddenDirs = std::move(dirs);
}

QWebEngineView *findWebView(QWidget *view) {
    if (view == nullptr)
        return nullptr;
    if (auto *w = qobject_cast<QWebEngineView *>(view))
        return w;
    return view->findChild<QWebEngineView *>();
}

bool prepareForCapture(const std::string &appId, const std::string &scope) {
    TovraWindowProvider *p = provider();
    if (p == nullptr || p->windowFor(appId) != nullptr)
        return false;
    if (p->menubarContentView(appId, scope) != nullptr && !p->menubarPopoverShown(appId, scope)) {
        p->showMenubarForCapture(appId, scope);
        return true;
    }
    return false;
}

std::optional<std::string> encodeWebP(const QImage &image, double quality) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Straight alpha: libwebp takes unpremultiplied RGBA.
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    size_t len = 0;
    uint8_t *out = tovra_webp_encode(rgba.constBits(), rgba.width(), rgba.height(),
                                     static_cast<int32_t>(rgba.bytesPerLine()), &len, static_cast<float>(quality * 100));
    if (out == nullptr || len == 0)
        return std::nullopt;
    std::string bytes(reinterpret_cast<const char *>(out), len);
    tovra_webp_free(out);
    return bytes;
}

std::optional<std::string> encodeRep(const QImage &image, std::string_view format, double quality) {
    if (image.isNull())
        return std::nullopt;
    capture::ImageFormat f = capture::imageFormatFor(format);
    if (f == capture::ImageFormat::webp)
        return encodeWebP(image, quality);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, f == capture::ImageFormat::jpeg ? "jpeg" : "png");
    if (f == capture::ImageFormat::jpeg)
        writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return bytes.toStdString();
}

std::optional<std::string> evalJSStringSync(QWebEngineView *view, const QString &js) {
    return evalWait(view, js, 1.0, 0.02, true);
}

bool snapshotWebView(QWebEngineView *view, const std::string &outPath, const std::string &format, double quality) {
    QRect bounds = view->rect();
    // Only the page's viewport, when it is shorter than the view.
    if (auto h = evalJSStringSync(view, QStringLiteral("String(window.innerHeight)"))) {
        bool ok = false;
        double ih = QString::fromStdString(*h).toDouble(&ok);
        if (ok && ih > 0 && ih < bounds.height() - 1)
            bounds.setHeight(static_cast<int>(ih));
    }
    QImage shot = view->grab(bounds).toImage();
    if (shot.isNull() || shot.width() < 1 || shot.height() < 1) {
        hostLog("[tovra-screenshot] web view grab failed for view bounds=" + std::to_string(view->width()) + "x" +
                std::to_string(view->height()));
        return false;
    }
    QColor bg = view->palette().color(QPalette::Window);
    auto css = evalJSStringSync(
        view, QStringLiteral("getComputedStyle(document.documentElement).getPropertyValue('--tv-bg').trim()"));
    if (auto rgb = css ? capture::colorFromHex(*css) : std::nullopt)
        bg = QColor::fromRgb(static_cast<QRgb>(*rgb));
    QImage composed(shot.size(), QImage::Format_ARGB32);
    composed.setDevicePixelRatio(shot.devicePixelRatio());
    composed.fill(bg);
    {
        QPainter painter(&composed);
        painter.drawImage(0, 0, shot);
    }
    auto bytes = encodeRep(composed, format, quality);
    if (!bytes) {
        hostLog("[tovra-screenshot] image encode failed");
        return false;
    }
    return writeBytes(outPath, bytes);
}

bool takeScreenshot(const std::string &appId, const std::string &scope, const std::string &outPath, bool frameless,
                    const std::string &format, double quality) {
    (void)frameless; // captures hold the client area alone: there is no title bar to crop
    TovraWindowProvider *p = provider();
    if (p == nullptr)
        return false;
    QWidget *win = p->windowFor(appId);
    if (win == nullptr) {
        QWidget *content = p->menubarContentView(appId, scope);
        if (content == nullptr)
            return false;
        if (QWebEngineView *web = findWebView(content))
            return snapshotWebView(web, outPath, format, quality);
        return writeWidget(content, outPath, format, quality);
    }
    if (win->windowOpacity() >= 0.5 && win->isVisible()) {
        // The window renders itself, web view and what stands over it included: a window that
        // another one covers is still pictured whole, never the screen above it. Open menus are
        // windows of their own and are painted in where they stand.
        QImage img = win->grab().toImage();
        paintOpenMenus(img, win);
        if (!img.isNull()) {
            if (!flat(img))
                return writeBytes(outPath, encodeRep(img, format, quality));
            hostLog("[tovra-screenshot] window grab uniform for appId=" + appId +
                    "; fallback to the web view's or widget's own drawing");
        }
    }
    // The page's own drawing only while the window shows it: behind the login gate it is
    // hidden, and the window's widgets (the gate) are what a person sees.
    if (QWebEngineView *web = findWebView(win); web && web->isVisibleTo(win))
        return snapshotWebView(web, outPath, format, quality);
    return writeWidget(win, outPath, format, quality);
}

void paintOpenMenus(QImage &img, QWidget *win) {
    if (img.isNull())
        return;
    QPainter p(&img);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(top);
        if (menu == nullptr || !menu->isVisible() || menu->parentWidget() == nullptr ||
            menu->parentWidget()->window() != win)
            continue;
        p.drawPixmap(win->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
    }
}

bool doScreenshotForHost(const std::string &appId, const std::string &scope, const std::string &outPath,
                         bool frameless, const std::string &format, double quality) {
    TovraWindowProvider *p = provider();
    if (p == nullptr)
        return false;
    // This host's display never sleeps: the long wait always applies.
    auto shown = shownForCapture(appId, scope);
    if (!shown)
        return false;
    // The host's own windows have no renderer to wait for.
    if (!isHostWindowTarget(appId))
        p->awaitReadyBlocking(appId, 0.12, 8.0);
    auto ok = mainSync([&] { return takeScreenshot(appId, scope, outPath, frameless, format, quality); });
    if (*shown)
        mainSync([&] {
            p->hideMenubarPopover(appId, scope);
            return true;
        });
    return ok.value_or(false);
}

bool doTrayImageForHost(const std::string &appId, const std::string &scope, const std::string &outPath) {
    TovraWindowProvider *p = provider();
    if (p == nullptr)
        return false;
    auto ok = mainSync([&] {
        QImage icon = p->menubarButtonImage(appId, scope);
        if (icon.isNull() || icon.width() < 1 || icon.height() < 1)
            return false;
        return writeBytes(outPath, encodeRep(icon, "png", 0));
    });
    return ok.value_or(false);
}

QWebEngineView *resolveWebView(const std::string &appId, const std::string &scope) {
    TovraWindowProvider *p = provider();
    if (p == nullptr)
        return nullptr;
    if (QWebEngineView *v = p->webView(appId, scope))
        return v;
    if (QWebEngineView *v = findWebView(p->windowFor(appId)))
        return v;
    return findWebView(p->menubarContentView(appId, scope));
}

std::optional<std::string> evalWebView(const std::string &appId, const std::string &scope, const std::string &js) {
    QWebEngineView *view = resolveWebView(appId, scope);
    if (view == nullptr)
        return std::nullopt;
    return evalWait(view, QString::fromStdString(js), 5.0, 0.05, false);
}

std::optional<std::string> doEvalForHost(const std::string &appId, const std::string &scope, const std::string &js) {
    TovraWindowProvider *p = provider();
    if (p == nullptr)
        return std::nullopt;
    auto shown = shownForCapture(appId, scope);
    if (!shown)
        return std::nullopt;
    // The host's own windows have no renderer to wait for.
    if (!isHostWindowTarget(appId))
        p->awaitReadyBlocking(appId, 0.12, 8.0);
    auto result = mainSync([&] { return evalWebView(appId, scope, js); });
    if (*shown)
        mainSync([&] {
            p->hideMenubarPopover(appId, scope);
            return true;
        });
    return result.value_or(std::nullopt);
}

bool reloadWebView(const std::string &appId, const std::string &scope) {
    QWebEngineView *view = resolveWebView(appId, scope);
    if (view == nullptr)
        return false;
    view->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    return true;
}

} // namespace TovraAutomation

} // namespace tovra::host
