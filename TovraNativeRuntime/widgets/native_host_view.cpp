#include "TovraNativeRuntime/widgets/native_host_view.h"

#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/core/locale_env.h"
#include "TovraNativeRuntime/widgets/appearance.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"
#include "TovraNativeRuntime/widgets/overlays.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tovra::native {

NativeHostView::NativeHostView(std::string appId, std::string displayName, std::optional<std::string> uiJSON,
                               UiSource uiSource, std::shared_ptr<ActionDispatcher> dispatcher,
                               std::shared_ptr<DataController> dataController, ScopeBootstrap scopeBootstrap,
                               StateSnapshot stateSnapshot, QWidget *parent)
    : QWidget(parent), appId_(std::move(appId)), displayName_(std::move(displayName)), uiJSON_(std::move(uiJSON)),
      uiSource_(std::move(uiSource)), dispatcher_(std::move(dispatcher)), data_(std::move(dataController)),
      scopeBootstrap_(std::move(scopeBootstrap)), stateSnapshot_(std::move(stateSnapshot)) {
    if (!dispatcher_)
        dispatcher_ = std::make_shared<NoopActionDispatcher>();
    if (!data_)
        data_ = std::make_shared<DataController>(NoopDataDispatcher::shared());
    scope_ = ScopeRegistry::make();
    scopeSink_ = scope_->changed.subscribe([this] {
        if (!storingRendered_)
            schedulePass();
    });
    dataSink_ = data_->changed.subscribe([this] { schedulePass(); });
    // A window's refetches wait for the loop's next turn, so the notices of a burst of writes
    // queued meanwhile join one fetch.
    data_->setPoster([this](std::function<void()> fetch) {
        QMetaObject::invokeMethod(this, std::move(fetch), Qt::QueuedConnection);
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    content_ = new QWidget(this);
    content_->setObjectName("tovra-root");
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // Takes the space below a placeholder; a root (stretch 1) takes it from the spacer.
    inner->addStretch(0);
    outer->addWidget(content_, 1);
    placeholder_ = new QLabel(content_);
    placeholder_->setTextFormat(Qt::PlainText);
    placeholder_->setStyleSheet("QLabel { color: rgb(255,59,48); }");
    QFont f = placeholder_->font();
    f.setPixelSize(11);
    placeholder_->setFont(f);
    placeholder_->setMargin(8);
    placeholder_->hide();
    inner->insertWidget(0, placeholder_);
    reconciler_.setFrameRoot(this);
    watchApplicationPalette();
    confirm_ = new ConfirmOverlay(scope_, dispatcher_.get(), this);
    toasts_ = new ToastOverlay(appId_, this);

    auto &hub = NativeNotifications::shared();
    // A notification for another tovra is ignored; an empty id reaches every window.
    connect(&hub, &NativeNotifications::hostReload, this, [this](const QString &app) {
        if (!app.isEmpty() && app.toStdString() != appId_)
            return;
        fetchUi();
    });
    connect(&hub, &NativeNotifications::stateChanged, this, [this](const QString &app, const QString &) {
        if (!app.isEmpty() && app.toStdString() != appId_)
            return;
        if (!stateSnapshot_)
            return;
        QPointer<NativeHostView> self(this);
        auto snap = stateSnapshot_;
        QThreadPool::globalInstance()->start([self, snap] {
            std::optional<std::string> text = snap();
            if (!text || !self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, t = std::move(*text)] { self->scope_->applySnapshot(t); }, Qt::QueuedConnection);
        });
    });
    connect(&hub, &NativeNotifications::dataInvalidated, this, [this](const QString &sub, const QString &app) {
        if (!app.isEmpty() && app.toStdString() != appId_)
            return;
        data_->noticeInvalidated(Value(sub.toStdString()));
    });
    schedulePass();
}

NativeHostView::~NativeHostView() {
    data_->setPoster(nullptr);
    scopeSink_.reset();
    dataSink_.reset();
    // The retained views delete their widgets before QWidget's destructor would.
    rootSlot_.reset();
}

void NativeHostView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    bool first = !bootstrapped_;
    bootstrapped_ = true;
    if (first && scopeBootstrap_) {
        auto boot = scopeBootstrap_;
        auto scope = scope_;
        // The bootstrap gets the scope off the GUI thread and makes its changes on it.
        QThreadPool::globalInstance()->start([boot, scope] { boot(scope); });
    }
    fetchUi();
}

void NativeHostView::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // The overlays fill the view; the confirm card centres itself again.
    confirm_->setGeometry(rect());
    if (confirm_->isVisible())
        confirm_->refresh(confirmNode_);
    toasts_->place();
}

void NativeHostView::fetchUi() {
    if (!uiSource_)
        return;
    QPointer<NativeHostView> self(this);
    auto source = uiSource_;
    QThreadPool::globalInstance()->start([self, source] {
        std::optional<std::string> text = source();
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, text = std::move(text)] {
                if (text) {
                    self->setUiText(*text);
                } else {
                    self->loadError_ = "uiSource returned nil";
                    self->schedulePass();
                }
            },
            Qt::QueuedConnection);
    });
}

void NativeHostView::setUiText(std::string text) {
    loadedJSON_ = std::move(text);
    loadError_.reset();
    textChanged_ = true;
    schedulePass();
}

void NativeHostView::schedulePass() {
    if (passPending_)
        return;
    passPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (passPending_)
                pass();
        },
        Qt::QueuedConnection);
}

void NativeHostView::passNow() { pass(); }

void NativeHostView::pass() {
    passPending_ = false;
    // The tree is decoded when its text changes; between texts the same nodes are drawn
    // again, and identity across texts is carried by position and rendererId.
    if (textChanged_) {
        textChanged_ = false;
        root_.reset();
        const std::optional<std::string> &text = loadedJSON_ ? loadedJSON_ : uiJSON_;
        if (text) {
            auto decoded = Node::fromText(*text);
            if (decoded && *decoded) {
                root_ = **decoded;
                root_->assignAxPaths("ui");
            }
        }
        confirmNode_.reset();
        if (root_) {
            HitFrameStore::shared().setRoot(appId_, root_);
            confirmNode_ = findNode(root_, [](const Node &n) { return n.id && *n.id == "__confirm"; });
        }
    }

    RenderContext ctx;
    ctx.scope = scope_;
    ctx.state = std::make_shared<const Value>(scope_->stateTree());
    ctx.dataController = data_.get();
    ctx.dispatcher = dispatcher_.get();
    ctx.locale = currentLocale();
    ctx.openURL = urlOpener_;
    ctx.chrome = chrome_;
    ctx.requestPass = [self = QPointer<NativeHostView>(this)] {
        if (self)
            self->schedulePass();
    };

    reconciler_.beginPass();
    auto *inner = static_cast<QVBoxLayout *>(content_->layout());
    QWidget *before = rootSlot_ && rootSlot_->view ? rootSlot_->view->widget() : nullptr;
    if (root_)
        reconciler_.renderOne(rootSlot_, root_, Reconciler::rendererId(*root_, 0), ctx, content_);
    else
        reconciler_.destroy(rootSlot_);
    QWidget *after = rootSlot_ && rootSlot_->view ? rootSlot_->view->widget() : nullptr;
    if (after && after != before)
        // The root takes the whole window: a page scrolls inside it; a root that keeps its own
        // height (a column) stays at the top.
        inner->insertWidget(0, after, 1, Qt::Alignment());
    reconciler_.endPass();

    confirm_->refresh(confirmNode_);
    toasts_->raise();

    placeholder_->setVisible(!root_ && loadError_);
    if (loadError_)
        placeholder_->setText(QString::fromStdString(*loadError_));

    // The drawn nodes are the window's rendered-node list; a non-empty one counts as painted.
    // Storing it announces a change of the scope that is no reason to draw again.
    storingRendered_ = true;
    scope_->setRenderRegistry(reconciler_.rendered());
    storingRendered_ = false;
    if (!reconciler_.rendered().empty())
        NativeNotifications::shared().postPainted(QString::fromStdString(appId_));
}

} // namespace tovra::native
