#include "Tovra/WebView/tovra_web_view.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/TovraWindow/window_content.h"
#include "Tovra/Web/web_policy.h"
#include "Tovra/Web/web_serve.h"

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QResizeEvent>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace tovra::host {

namespace {

// The page's side of the bridge. Each load gets a token of its own, and an answer settles a
// request only when it carries the token of the load that asked, so answers still on their
// way to an earlier load settle nothing in this one. Posts made before the channel is up wait.
constexpr const char *kBridgeScript = R"JS(
(function () {
  if (window.__tovra_bridge) return;
  var counter = 0;
  var pending = Object.create(null);
  var load = String(Date.now()) + '-' + String(Math.random()).slice(2);
  var queue = [];
  var ports = null;
  window.__tovra_pending = pending;
  window.__tovra_resolve = function (s, reply, token) {
    if (token !== load || !(s in pending)) return;
    var settle = pending[s];
    delete pending[s];
    settle(reply);
  };
  window.__tovra_post = function (name, body) {
    if (ports) { if (ports[name]) ports[name].postMessage(body); }
    else queue.push([name, body]);
  };
  window.__tovra_bridge = function (req) {
    return new Promise(function (resolve) {
      counter += 1;
      var s = String(counter);
      pending[s] = resolve;
      window.__tovra_post('tovraBridge', { seq: s, req: req, load: load });
    });
  };
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      ports = channel.objects;
      var q = queue;
      queue = [];
      q.forEach(function (m) { window.__tovra_post(m[0], m[1]); });
    });
  }
  if (window.qt && qt.webChannelTransport) connect();
  else document.addEventListener('DOMContentLoaded', connect);
})();
)JS";

QString bridgeScriptSource() {
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelJs.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channelJs.readAll());
    else
        hostLog("[tovra-window] qwebchannel.js is missing from the WebChannel library");
    return source + QString::fromUtf8(kBridgeScript);
}

// How many renderer processes the pages of all tovra windows share.
constexpr int kRendererProcesses = 4;

// Bridge requests wait for the core here, off the main thread. A pool of their own, wide
// enough that requests held in the core (a confirmation, a slow plugin) never starve the
// rest or the toolkit's own use of the global pool.
QThreadPool &bridgePool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(32);
        p->setObjectName(QStringLiteral("tovra.bridge"));
        return p;
    }();
    return *pool;
}

std::string hostLanguageNow() {
    QString code = QLocale::languageToCode(QLocale().language());
    return code.isEmpty() || code == QStringLiteral("C") ? std::string("en") : code.toStdString();
}

// A tovra's web storage being emptied after its uninstall: the blank page that does it (on the
// tovra's origin, so its storage is the page's own), the token its address carries, and the
// views of the tovra that load once it is done. By page host; main thread.
struct Forgetting {
    QWebEnginePage *page = nullptr;
    QString token;
    std::vector<QPointer<TovraWebView>> waiting;
};
std::map<QString, Forgetting> &forgettings() {
    static auto *m = new std::map<QString, Forgetting>();
    return *m;
}
bool sharedProfileMade = false;

// Whether the address is that of a blank page that forgets its origin's storage.
bool forgettingPage(const QUrl &url) {
    auto it = forgettings().find(url.host().toLower());
    return it != forgettings().end() && url.query() == QStringLiteral("forget=") + it->second.token;
}

// Answers "tovra" requests through web::serve, for the tovra whose page the address names.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    // What the page of an address is served with; none when no view of the profile shows it.
    using Lookup = std::function<std::optional<web::ServeContext>(const QUrl &)>;
    SchemeHandler(Lookup lookup, QObject *parent) : QWebEngineUrlSchemeHandler(parent), lookup_(std::move(lookup)) {}

    void requestStarted(QWebEngineUrlRequestJob *job) override {
        QUrl url = job->requestUrl();
        if (forgettingPage(url)) {
            auto *body = new QBuffer(job);
            body->setData(QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><title></title>"));
            body->open(QIODevice::ReadOnly);
            job->reply(QByteArrayLiteral("text/html"), body);
            return;
        }
        std::optional<web::ServeContext> ctx = lookup_(url);
        if (!ctx) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        std::optional<std::string> path;
        if (url.isValid())
            path = url.path(QUrl::FullyDecoded).toStdString();
        if (ctx->hostLanguage.empty())
            ctx->hostLanguage = hostLanguageNow();
        web::ServeResult r = web::serve(path, *ctx);
        switch (r.outcome) {
        case web::ServeOutcome::urlInvalid: job->fail(QWebEngineUrlRequestJob::UrlInvalid); return;
        case web::ServeOutcome::denied: job->fail(QWebEngineUrlRequestJob::RequestDenied); return;
        case web::ServeOutcome::notFound: job->fail(QWebEngineUrlRequestJob::UrlNotFound); return;
        case web::ServeOutcome::ok: break;
        }
        auto *body = new QBuffer(job);
        body->setData(QByteArray(r.body.data(), static_cast<qsizetype>(r.body.size())));
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArray::fromStdString(r.contentType), body);
    }

private:
    Lookup lookup_;
};

QWebEngineScript bridgeScript() {
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("tovra-bridge"));
    bridge.setSourceCode(bridgeScriptSource());
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    return bridge;
}

// The views of the shared profile, newest last: the page of an address is served for the
// newest view whose page it is. Main thread.
std::vector<QPointer<TovraWebView>> &sharedViews() {
    static std::vector<QPointer<TovraWebView>> views;
    return views;
}

} // namespace

// Every web view of the host's own runtime draws in one profile: the engine's default one,
// which is off the record and lives until the engine ends. Its scheme handler and bridge
// script are installed once; pages stay apart by their tovra: origin.
QWebEngineProfile *TovraWebView::sharedProfile() {
    static QWebEngineProfile *profile = [] {
        QWebEngineProfile *p = QWebEngineProfile::defaultProfile();
        auto lookup = [](const QUrl &url) -> std::optional<web::ServeContext> {
            auto &views = sharedViews();
            for (auto it = views.rbegin(); it != views.rend(); ++it)
                if (TovraWebView *v = it->data(); v && v->pageHost_.compare(url.host(), Qt::CaseInsensitive) == 0)
                    return v->serveContext();
            return std::nullopt;
        };
        p->installUrlSchemeHandler("tovra", new SchemeHandler(lookup, p));
        p->scripts()->insert(bridgeScript());
        sharedProfileMade = true;
        return p;
    }();
    return profile;
}

namespace {

// Run in the blank page of a forgotten origin; its title says when all is gone. A database
// that a page still holds open is deleted once that page lets go (the pages of the id are
// taken away first), and later opens wait for the deletion.
constexpr const char *kForgetScript = R"JS(
(function () {
  var done = function () { document.title = 'forgotten'; };
  var jobs = [];
  try { localStorage.clear(); } catch (e) {}
  try { sessionStorage.clear(); } catch (e) {}
  try {
    document.cookie.split(';').forEach(function (c) {
      var n = c.split('=')[0].trim();
      if (n) document.cookie = n + '=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/';
    });
  } catch (e) {}
  try {
    if (indexedDB.databases) jobs.push(indexedDB.databases().then(function (dbs) {
      return Promise.all(dbs.map(function (d) {
        return new Promise(function (r) {
          var q = indexedDB.deleteDatabase(d.name);
          q.onsuccess = q.onerror = q.onblocked = function () { r(); };
        });
      }));
    }));
  } catch (e) {}
  try {
    if (self.caches) jobs.push(caches.keys().then(function (ks) {
      return Promise.all(ks.map(function (k) { return caches.delete(k); }));
    }));
  } catch (e) {}
  Promise.all(jobs.map(function (j) { return j.catch(function () {}); })).then(done, done);
})();
)JS";

// Longer than any emptying takes; a page that never says it is done is given up on.
constexpr int kForgetLimitMs = 10000;

void finishForgetting(const QString &host, const std::string &appId, const std::string &how) {
    auto it = forgettings().find(host);
    if (it == forgettings().end())
        return;
    Forgetting f = std::move(it->second);
    forgettings().erase(it);
    if (f.page)
        f.page->deleteLater();
    TovraWebView::sharedProfile()->clearHttpCache();
    hostLog("[tovra-window] web storage of appId=" + appId + " " + how);
    for (const QPointer<TovraWebView> &v : f.waiting)
        if (v)
            v->load(TovraWebView::pageUrl(v->appId()));
}

} // namespace

void TovraWebView::forgetStorage(const std::string &appId) {
    // An off-the-record profile never made holds nothing.
    if (!sharedProfileMade || QCoreApplication::closingDown())
        return;
    QString host = pageUrl(appId).host().toLower();
    if (host.isEmpty() || forgettings().contains(host))
        return;
    Forgetting &f = forgettings()[host];
    f.token = QUuid::createUuid().toString(QUuid::Id128);
    // The id's open pages keep their session storage to themselves: it is emptied in each, and
    // each loads again once the rest is empty.
    for (const QPointer<TovraWebView> &v : sharedViews()) {
        if (!v || v->pageHost_.toLower() != host)
            continue;
        f.waiting.push_back(v);
        v->page()->runJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (e) {}"));
    }
    auto *page = new QWebEnginePage(sharedProfile(), qApp);
    f.page = page;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page, host, appId](bool ok) {
        if (!ok) {
            finishForgetting(host, appId, "could not be reached to be emptied");
            return;
        }
        page->runJavaScript(QString::fromUtf8(kForgetScript));
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, page, [host, appId](const QString &title) {
        if (title == QStringLiteral("forgotten"))
            finishForgetting(host, appId, "emptied after its uninstall");
    });
    QTimer::singleShot(kForgetLimitMs, page, [host, appId] {
        finishForgetting(host, appId, "not confirmed emptied within the limit");
    });
    QUrl url = pageUrl(appId);
    url.setQuery(QStringLiteral("forget=") + f.token);
    page->load(url);
}

web::ServeContext TovraWebView::serveContext() const {
    return web::ServeContext{options_.webRoot.empty() ? webRootDir() : options_.webRoot, options_.client.get(),
                             options_.appId, options_.locale, options_.hostLanguage, {}};
}

// One named receiver of page posts on the channel.
class BridgePort : public QObject {
    Q_OBJECT
public:
    BridgePort(TovraWebView *view, bool lifecycle) : QObject(view), view_(view), lifecycle_(lifecycle) {}
public slots:
    void postMessage(const QJsonValue &body) {
        if (lifecycle_)
            view_->onLifecyclePost();
        else
            view_->onBridgePost(body);
    }

private:
    TovraWebView *view_;
    bool lifecycle_;
};

// Keeps navigation on the page's origin and sends clicked outside links to the opener.
class TovraWebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, TovraWebView *view) : QWebEnginePage(profile, view), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
        std::string scheme = url.scheme().toLower().toStdString();
        std::string host = url.host().toStdString();
        web::NavigationRequest r{scheme, host, !url.isEmpty(), isMainFrame, type == NavigationTypeLinkClicked};
        switch (web::decideNavigation(r, view_->pageHost_.toStdString())) {
        case web::Navigation::allow: return true;
        case web::Navigation::openOutside: view_->openOutside(url); return false;
        case web::Navigation::cancel: break;
        }
        hostLog("[tovra-window] navigation refused for appId=" + view_->appId() + ": " + scheme + " in " +
                (isMainFrame ? "the page" : "a frame"));
        return false;
    }

    // A new window is never made: its first address goes to the opener.
    QWebEnginePage *createWindow(WebWindowType) override {
        class Catcher : public QWebEnginePage {
        public:
            Catcher(QWebEngineProfile *profile, TovraWebView *view) : QWebEnginePage(profile, view), view_(view) {}

        protected:
            bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override {
                if (!url.isEmpty() && view_ != nullptr)
                    view_->openOutside(url);
                deleteLater();
                return false;
            }

        private:
            QPointer<TovraWebView> view_;
        };
        return new Catcher(profile(), view_);
    }

private:
    TovraWebView *view_;
};

void TovraWebView::registerScheme() {
    if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // A renderer process costs far more than a page: the pages of many windows share a few
    // (each page still apart by its origin), unless the engine's flags say otherwise.
    const char *given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = given ? given : "";
    if (flags.find("--renderer-process-limit") == std::string::npos) {
        flags += std::string(flags.empty() ? "" : " ") + "--renderer-process-limit=" + std::to_string(kRendererProcesses);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme("tovra");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

std::string TovraWebView::webRootDir() {
    if (const char *d = std::getenv("TOVRA_RESOURCES_DIR"); d && d[0])
        return std::string(d) + "/web";
    return QCoreApplication::applicationDirPath().toStdString() + "/resources/web";
}

QUrl TovraWebView::pageUrl(const std::string &appId) {
    QByteArray host = QUrl::toPercentEncoding(QString::fromStdString(appId), "-._~!$&'()*+,;=");
    return QUrl(QStringLiteral("tovra://") + QString::fromLatin1(host) + QStringLiteral("/"));
}

TovraWebView::TovraWebView(WebViewOptions options, QWidget *parent)
    : QWebEngineView(parent), options_(std::move(options)) {
    if (!options_.opener)
        options_.opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    devMode_ = options_.scope.starts_with("remote:");
    QUrl url = pageUrl(options_.appId);
    pageHost_ = url.host();
    if (devMode_) {
        // A development runtime's window may show a tovra the host's runtime shows too, under
        // the same address: it gets a profile of its own (off the record: no storage name).
        profile_ = new QWebEngineProfile(this);
        QPointer<TovraWebView> self(this);
        auto lookup = [self](const QUrl &) -> std::optional<web::ServeContext> {
            if (!self)
                return std::nullopt;
            return self->serveContext();
        };
        profile_->installUrlSchemeHandler("tovra", new SchemeHandler(lookup, profile_));
        profile_->scripts()->insert(bridgeScript());
    } else {
        profile_ = sharedProfile();
        sharedViews().push_back(this);
    }

    page_ = new Page(profile_, this);
    page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QStringLiteral("tovraBridge"), new BridgePort(this, false));
    channel_->registerObject(QStringLiteral("tovraLifecycle"), new BridgePort(this, true));
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    setPage(page_);
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        snapshotSent_ = false;
        paintedSinceLoad_ = false;
        // A load while the message shows was asked for (Reload, window.reload, a change of
        // language): the page is tried once more.
        if (endedMessage_) {
            endedMessage_->deleteLater();
            endedMessage_ = nullptr;
            reloadAfterEnd_ = false;
            rendererEnds_.clear();
        }
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                onRendererEnded(int(status), exitCode);
            });

    handle_ = std::make_shared<QPointer<TovraWebView>>(this);
    if (!url.isValid() || pageHost_.isEmpty())
        hostLog("[tovra-window] bad scheme URL for appId=" + options_.appId);
    else
        loadPage();
    attach();
}

void TovraWebView::loadPage() {
    // A page of an id whose storage is being emptied waits for that.
    if (!devMode_) {
        auto it = forgettings().find(pageHost_.toLower());
        if (it != forgettings().end()) {
            it->second.waiting.push_back(this);
            return;
        }
    }
    load(pageUrl(options_.appId));
}

TovraWebView::~TovraWebView() {
    // The core may call the sink until the window is closed; only then may the box go.
    if (TovraWindow *m = options_.model.get()) {
        if (m->sinkBox == sinkBox_) {
            m->platform().reloadWebView = nullptr;
            m->tearDown();
        }
    } else if (windowOpen_ && options_.client) {
        options_.client->closeWindow();
    }
    windowOpen_ = false;
    sinkBox_.reset();
    handle_.reset();
    delete inspector_;
    // The page must go before its profile.
    setPage(nullptr);
    delete page_;
    page_ = nullptr;
    auto &views = sharedViews();
    views.erase(std::remove_if(views.begin(), views.end(),
                               [this](const QPointer<TovraWebView> &v) { return v.isNull() || v.data() == this; }),
                views.end());
    giveBackMemory();
}

// A closed page frees much of the heap at once, and in pieces the allocator keeps for reuse:
// once the engine has let go of it (a moment later), what lies free is handed back. One trim
// for the windows closed together.
void TovraWebView::giveBackMemory() {
    static bool pending = false;
    if (pending || QCoreApplication::instance() == nullptr || QCoreApplication::closingDown())
        return;
    pending = true;
    QTimer::singleShot(1500, QCoreApplication::instance(), [] {
        pending = false;
        ::malloc_trim(0);
    });
}

void TovraWebView::attach() {
    if (!options_.client)
        return;
    // A client carries one attachment: an earlier one (of a view built before this one) is
    // detached before its box is let go.
    options_.client->closeWindow();
    auto box = std::make_shared<SessionSinkBox>();
    box->webView = this;
    windowOpen_ = options_.client->openWindow(options_.appId, windowSinkTrampoline, box.get());
    sinkBox_ = box;
    if (TovraWindow *m = options_.model.get()) {
        m->client = options_.client;
        m->appId = options_.appId;
        m->isWindowOpen = windowOpen_;
        m->sinkBox = box;
        QPointer<TovraWebView> self(this);
        m->platform().reloadWebView = [self] {
            if (self)
                self->reloadFromOrigin();
        };
    }
}

TovraWebView *TovraWebView::fromRegistryHandle(const std::weak_ptr<void> &handle) {
    auto p = std::static_pointer_cast<QPointer<TovraWebView>>(handle.lock());
    return p ? p->data() : nullptr;
}

void TovraWebView::reloadFromOrigin() { page_->triggerAction(QWebEnginePage::ReloadAndBypassCache); }

namespace {

// Within this time, this many ends of one page's renderer stop its reloads: a page that draws
// and then ends its renderer would otherwise be reloaded without end.
constexpr double kRendererEndsWindow = 120.0;
constexpr size_t kRendererEndsAtMost = 5;
// A page that had not drawn when its renderer ended may be what ended it: it is loaded again
// only after the pages that had drawn, so that they draw first and are not blamed should it
// end the renderer they share once more.
constexpr int kSuspectReloadDelayMs = 1500;

std::string endedWhy(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus: return "it ended with status " + std::to_string(exitCode);
    case QWebEnginePage::AbnormalTerminationStatus: return "it failed with status " + std::to_string(exitCode);
    case QWebEnginePage::CrashedTerminationStatus: return "it crashed (code " + std::to_string(exitCode) + ")";
    case QWebEnginePage::KilledTerminationStatus: return "it was killed (code " + std::to_string(exitCode) + ")";
    }
    return "code " + std::to_string(exitCode);
}

} // namespace

void TovraWebView::onRendererEnded(int status, int exitCode) {
    if (QCoreApplication::closingDown() || endedMessage_)
        return;
    std::string why = endedWhy(QWebEnginePage::RenderProcessTerminationStatus(status), exitCode);
    double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    std::erase_if(rendererEnds_, [now](double t) { return now - t > kRendererEndsWindow; });
    rendererEnds_.push_back(now);
    if ((reloadAfterEnd_ && !paintedSinceLoad_) || rendererEnds_.size() > kRendererEndsAtMost) {
        hostLog("[tovra-window] the renderer process of appId=" + options_.appId + " ended again (" + why +
                ") after its page was reloaded; the window shows a message instead of reloading it");
        showEndedMessage();
        return;
    }
    bool suspect = !paintedSinceLoad_;
    hostLog("[tovra-window] the renderer process of appId=" + options_.appId + " ended (" + why +
            "); its page is reloaded" + (suspect ? " after the pages that had drawn" : ""));
    // Only a reload that has begun can be blamed for the next end.
    reloadAfterEnd_ = false;
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QPointer<TovraWebView> self(this);
    QTimer::singleShot(suspect ? kSuspectReloadDelayMs : 0, this, [self] {
        if (!self)
            return;
        self->reloadPending_ = false;
        if (self->endedMessage_)
            return;
        self->reloadAfterEnd_ = true;
        self->page_->triggerAction(QWebEnginePage::Reload);
    });
}

void TovraWebView::showEndedMessage() {
    auto *label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(24);
    label->setAutoFillBackground(true);
    label->setText(QStringLiteral("This window cannot be shown: its page stopped the web renderer each time it "
                                  "was loaded. Press Reload to try once more."));
    label->setGeometry(rect());
    label->show();
    label->raise();
    endedMessage_ = label;
}

void TovraWebView::resizeEvent(QResizeEvent *event) {
    QWebEngineView::resizeEvent(event);
    if (endedMessage_)
        endedMessage_->setGeometry(rect());
}

bool TovraWebView::fromOwnPage() const {
    QUrl url = page_->url();
    return url.scheme() == QStringLiteral("tovra") && url.host().compare(pageHost_, Qt::CaseInsensitive) == 0;
}

void TovraWebView::onLifecyclePost() {
    if (!fromOwnPage())
        return;
    paintedSinceLoad_ = true;
    reloadAfterEnd_ = false;
    if (!snapshotSent_) {
        snapshotSent_ = true;
        sendSnapshot();
    }
    if (options_.onPaint)
        options_.onPaint();
}

// A page starts from the manifest's state; the window's state as the core holds it (changed by
// scripts, jobs or an earlier window, and the settings) reaches it as events, as a native
// window applies the snapshot. Read off the main thread, which never waits on the core.
void TovraWebView::sendSnapshot() {
    std::shared_ptr<TovraClient> client = options_.client;
    if (!client || !windowOpen_)
        return;
    QPointer<TovraWebView> self(this);
    bridgePool().start([client, self] {
        std::optional<std::string> snapshot = client->stateSnapshot();
        if (!snapshot)
            return;
        std::vector<std::string> events = web::snapshotEvents(*snapshot);
        QMetaObject::invokeMethod(
            qApp,
            [self, events] {
                if (self)
                    for (const std::string &e : events)
                        self->deliverEvent(e);
            },
            Qt::QueuedConnection);
    });
}

void TovraWebView::onBridgePost(const QJsonValue &body) {
    if (!fromOwnPage() || !body.isObject())
        return;
    QJsonObject o = body.toObject();
    if (!o.value("seq").isString() || !o.value("req").isString())
        return;
    std::string seq = o.value("seq").toString().toStdString();
    std::string req = o.value("req").toString().toStdString();
    std::string load = o.value("load").toString().toStdString();
    std::shared_ptr<TovraClient> client = options_.client;
    std::string appId = options_.appId;
    QPointer<TovraWebView> self(this);
    bridgePool().start([client, appId, seq, req, load, self] {
        std::optional<std::string> reply;
        // Script functions run on the core's handler path, as a native window's do; the page
        // has resolved the params already.
        if (client) {
            if (auto handler = web::scriptHandlerOf(req))
                reply = client->dispatchHandler(appId, *handler, std::nullopt);
            else
                reply = client->dispatch(appId, req);
        }
        std::string text = reply.value_or(R"({"ok":false,"error":{"code":"INTERNAL","message":"no response"}})");
        std::string js = "window.__tovra_resolve(" + web::jsString(seq) + ", " + web::jsString(text) + ", " +
                         web::jsString(load) + ");";
        QMetaObject::invokeMethod(
            qApp,
            [self, js] {
                if (self)
                    self->page()->runJavaScript(QString::fromStdString(js));
            },
            Qt::QueuedConnection);
    });
}

void TovraWebView::deliverEvent(const std::string &eventJson) {
    std::string js = "window.__tovra_dispatch_event && window.__tovra_dispatch_event(" + web::jsString(eventJson) + ")";
    page_->runJavaScript(QString::fromStdString(js));
}

void TovraWebView::openOutside(const QUrl &url) {
    std::string scheme = url.scheme().toLower().toStdString();
    if (!web::opensOutside(scheme)) {
        hostLog("[tovra-window] link not opened for appId=" + options_.appId + ": scheme " + scheme);
        return;
    }
    options_.opener(url);
}

void TovraWebView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createStandardContextMenu();
    if (devMode_) {
        // Development windows keep the whole menu, with the inspector behind "Inspect".
        if (inspector_ == nullptr) {
            inspector_ = new QWebEngineView();
            inspector_->setWindowTitle(QStringLiteral("Inspector — ") + QString::fromStdString(options_.appId));
            page_->setDevToolsPage(inspector_->page());
            connect(page_->action(QWebEnginePage::InspectElement), &QAction::triggered, inspector_,
                    &QWidget::show);
        }
    } else {
        const QAction *keep[] = {page_->action(QWebEnginePage::Copy),
                                 page_->action(QWebEnginePage::CopyLinkToClipboard),
                                 page_->action(QWebEnginePage::OpenLinkInNewWindow),
                                 page_->action(QWebEnginePage::CopyImageToClipboard)};
        for (QAction *a : menu->actions())
            if (std::find(std::begin(keep), std::end(keep), a) == std::end(keep))
                menu->removeAction(a);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    if (menu->actions().isEmpty())
        delete menu;
    else
        menu->popup(event->globalPos());
}

extern "C" void windowSinkTrampoline(void *ctx, const char *eventJson) {
    if (ctx == nullptr || eventJson == nullptr)
        return;
    std::weak_ptr<SessionSinkBox> box = static_cast<SessionSinkBox *>(ctx)->weak_from_this();
    std::string text(eventJson);
    QMetaObject::invokeMethod(
        qApp,
        [box, text] {
            auto b = box.lock();
            if (b && b->webView)
                b->webView->deliverEvent(text);
        },
        Qt::QueuedConnection);
}

} // namespace tovra::host

#include "tovra_web_view.moc"
