#include "Tovra/TovraWindow/content_view_qt.h"

#include "Tovra/AppSettingsSheet/app_settings_sheet_qt.h"
#include "Tovra/AppSettingsSheet/account_menu_qt.h"
#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/AppSettingsSheet/login_gate_qt.h"
#include "Tovra/AppSettingsSheet/settings_status.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/TovraWindow/renderer_lifecycle.h"

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovra::host {

namespace {

std::mutex factoryLock;
WebRendererFactory &webFactory() {
    static auto *f = new WebRendererFactory();
    return *f;
}

} // namespace

void setWebRendererFactory(WebRendererFactory factory) {
    std::lock_guard lock(factoryLock);
    webFactory() = std::move(factory);
}

std::shared_ptr<native::DataController> AppleHostBox::dataController(const std::shared_ptr<NativeAppleHost> &h) {
    if (data)
        return data;
    data = std::make_shared<native::DataController>(std::weak_ptr<native::DataDispatcher>(h));
    h->dataController = data;
    return data;
}

namespace {

// Calls fn at the first paint of the widget it watches, then leaves.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget *w, std::function<void()> fn) : QObject(w), fn_(std::move(fn)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && fn_) {
            auto fn = std::move(fn_);
            fn_ = nullptr;
            o->removeEventFilter(this);
            fn();
        }
        return false;
    }

private:
    std::function<void()> fn_;
};

} // namespace

TovraContentView::TovraContentView(TovraEntry app, std::shared_ptr<TovraClient> client, std::string scope,
                                   bool compact, std::optional<std::string> initialRenderer,
                                   std::optional<std::string> locale, TovraWindowRegistry *registry, QWidget *parent)
    : QWidget(parent), app_(std::move(app)), client_(std::move(client)), scope_(std::move(scope)), compact_(compact),
      initialRenderer_(std::move(initialRenderer)), locale_(std::move(locale)), registry_(registry) {
    QPointer<TovraContentView> self(this);
    TovraWindow::Platform p;
    p.setFloating = [self](bool pinned) {
        if (!self || !self->window())
            return;
        QWidget *w = self->window();
        bool shown = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
        if (shown)
            w->show(); // changing a flag hides the window
    };
    model_ = std::make_shared<TovraWindow>(std::move(p));
    model_->changed = [self] {
        if (self)
            self->refreshToolbar();
    };
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (!compact_) {
        buildToolbar();
        // "dev.tovra.app.openAppSettings" naming this tovra shows its settings as a sheet.
        openSettingsToken_ = NotificationCenter::shared().observe(kOpenAppSettings, [self](const Notification &n) {
            if (!self)
                return;
            Arena a;
            auto info = json::parse(a, n.userInfoJson);
            const json::Value *id = info && info->isObject() ? info->findString("appId") : nullptr;
            if (id && id->asString() == self->app_.id)
                self->presentSettingsSheet();
        });
    }
    applyFrameRule();
    rebuild();
    if (app_.hasSettings.value_or(false)) {
        std::string id = app_.id;
        connect(&native::NativeNotifications::shared(), &native::NativeNotifications::stateChanged, this,
                [this, id](const QString &appId, const QString &path) {
                    if (appId.toStdString() == id && path.contains("needs_auth"))
                        recheckSetup();
                });
    }
}

void TovraContentView::presentSettingsSheet() {
    if (sheet_) {
        sheet_->raise();
        return;
    }
    auto *sheet = new AppSettingsSheet(app_.id, app_.displayName(locale_), client_, window());
    QPointer<TovraContentView> self(this);
    sheet->onClosed = [self] {
        if (!self)
            return;
        self->recheckSetup();
        if (self->onSettingsSheetClosed)
            self->onSettingsSheetClosed();
    };
    sheet_ = sheet;
    sheet->open();
}

TovraContentView::~TovraContentView() {
    if (openSettingsToken_)
        NotificationCenter::shared().remove(openSettingsToken_);
    model_->tearDown();
    // The renderer's widget goes before the host it talks to.
    delete renderer_;
    renderer_ = nullptr;
}

void TovraContentView::applyFrameRule() {
    Size pref = app_.preferredSize();
    switch (frameRule(app_, compact_)) {
    case FrameRule::compactWidth:
        setFixedWidth(int(pref.width));
        break;
    case FrameRule::resizable:
        setMinimumSize(280, 320);
        break;
    case FrameRule::fixed:
        setFixedSize(int(pref.width), int(pref.height));
        break;
    }
}

namespace {

// A toolbar or menu symbol of the icon set, in the palette's text colour.
QIcon symbol(const QWidget *w, const char *name) {
    return tovra::icons::iconFor(QString::fromLatin1(name), w->palette().color(QPalette::ButtonText));
}

} // namespace

void TovraContentView::buildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("tovra-toolbar");
    // As a desktop toolbar draws its items: the symbol with its label beside it.
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(16, 16));
    markHostControls(toolbar_);
    reload_ = toolbar_->addAction("Reload");
    reload_->setShortcut(QKeySequence("Ctrl+R"));
    reload_->setShortcutContext(Qt::WindowShortcut);
    connect(reload_, &QAction::triggered, this, [this] { model_->reload(); });

    auto *menu = new QMenu(this);
    auto_ = menu->addAction("Auto");
    web_ = menu->addAction("Web");
    native_ = menu->addAction("Native");
    for (QAction *a : {auto_, web_, native_})
        a->setIconVisibleInMenu(true);
    connect(auto_, &QAction::triggered, this, [this] { setRendererOverride(std::nullopt); });
    connect(web_, &QAction::triggered, this, [this] { setRendererOverride("web"); });
    connect(native_, &QAction::triggered, this, [this] { setRendererOverride("native"); });
    rendererMenu_ = menu->menuAction();
    rendererMenu_->setToolTip("Switch renderer (Auto / Web / Native)");
    toolbar_->addAction(rendererMenu_);
    if (auto *button = qobject_cast<QToolButton *>(toolbar_->widgetForAction(rendererMenu_)))
        button->setPopupMode(QToolButton::InstantPopup);

    pin_ = toolbar_->addAction("Pin");
    connect(pin_, &QAction::triggered, this, [this] { model_->togglePin(); });
    if (app_.hasSettings.value_or(false)) {
        // The settings sheet and the account menu come with the settings windows.
        QAction *s = toolbar_->addAction(symbol(this, "gearshape"), "Settings");
        s->setObjectName("toolbar.settings");
        s->setToolTip("App settings");
        // The same notice as the application's settings command: every window of the tovra
        // that shows its settings hears it.
        std::string id = app_.id;
        connect(s, &QAction::triggered, this, [id] {
            native::Object info;
            info.append("appId", native::Value(id));
            NotificationCenter::shared().post(
                {std::string(kOpenAppSettings), nullptr, native::toJSON(native::Value(info))});
        });
        // The signed-in account; a sign-out makes the window check its setup again.
        account_ = new AccountToolbarMenu(app_.id, client_, qtFormPlatform(), AccountToolbarMenu::remotePictures(),
                                          toolbar_);
        account_->setConfigured(!needsSetup_);
        account_->setOnSignOut([self = QPointer<TovraContentView>(this)] {
            if (self)
                self->recheckSetup();
        });
        account_->setToolbarAction(toolbar_->addWidget(account_));
    }
    layout_->addWidget(toolbar_);
    refreshToolbar();
}

void TovraContentView::refreshToolbar() {
    if (!toolbar_)
        return;
    bool ingesting = model_->isIngesting;
    reload_->setText(ingesting ? "Ingesting" : "Reload");
    reload_->setIcon(ingesting ? QIcon() : symbol(this, "arrow.clockwise"));
    reload_->setEnabled(!ingesting);
    reload_->setToolTip(ingesting ? "Ingest in progress…" : "Reload (Ctrl+R)");
    pin_->setText(model_->isPinned ? "Unpin" : "Pin");
    pin_->setIcon(symbol(this, model_->isPinned ? "pin.fill" : "pin"));
    pin_->setToolTip(model_->isPinned ? "Stop floating above other windows" : "Keep window on top");
    // The chosen item carries the checkmark; the others keep its room empty.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    std::pair<QAction *, bool> items[] = {{auto_, !override_}, {web_, override_ == "web"}, {native_, override_ == "native"}};
    for (auto [a, chosen] : items)
        a->setIcon(chosen ? symbol(this, "checkmark") : QIcon(blank));
    auto client = client_;
    std::string id = app_.id;
    std::string current = currentRendererLabel(override_, initialRenderer_,
                                               [client, id] { return clientResolveRenderer(*client, id); });
    rendererMenu_->setText(QString::fromStdString(current));
    rendererMenu_->setIcon(symbol(this, current == "Native" ? "macwindow" : "globe"));
}

void TovraContentView::setRendererOverride(std::optional<std::string> r) {
    override_ = std::move(r);
    rebuild();
    refreshToolbar();
}

void TovraContentView::rebuild() {
    auto client = client_;
    std::string id = app_.id;
    RendererChoice choice = chooseRenderer(app_, override_, initialRenderer_,
                                           [client, id] { return clientResolveRenderer(*client, id); });
    notePick(app_.id, scope_, choice.value, app_.renderer, override_, initialRenderer_);
    bool wasNative = built_ == "native";
    if (renderer_ && (choice.native() == wasNative))
        return; // the same renderer keeps its widget
    built_ = choice.native() ? "native" : choice.value;
    delete renderer_;
    renderer_ = nullptr;
    if (choice.native()) {
        renderer_ = buildNative();
    } else {
        WebRendererFactory f;
        {
            std::lock_guard lock(factoryLock);
            f = webFactory();
        }
        model_->client = client_;
        model_->appId = app_.id;
        if (f)
            renderer_ = f(ContentContext{app_, client_, scope_, compact_, locale_, model_, registry_}, this);
        if (!renderer_) {
            auto *l = new QLabel("This tovra asks for the web renderer, which this build does not have.", this);
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            renderer_ = l;
        }
    }
    layout_->addWidget(renderer_, 1);
    if (gate_)
        renderer_->hide(); // behind the gate until the tovra is set up
}

QWidget *TovraContentView::buildNative() {
    if (!box_.host || box_.host->appId() != app_.id) {
        box_.host = NativeAppleHost::make(client_, app_.id, scope_, locale_);
        box_.data.reset();
        if (registry_)
            registry_->attachAppleHost(app_.id, scope_, box_.host);
    }
    // A native window's Reload starts only the ingest run.
    model_->client = client_;
    model_->appId = app_.id;
    std::shared_ptr<NativeAppleHost> host = box_.host;
    auto dispatcher = std::make_shared<BridgeActionDispatcher>(client_, app_.id, host->writeQueue());
    std::weak_ptr<NativeAppleHost> weak = host;
    auto bootstrap = [weak](std::shared_ptr<native::ScopeRegistry> scope) {
        auto h = weak.lock();
        if (!h)
            return;
        std::weak_ptr<native::ScopeRegistry> ws = scope;
        mainAsync([weak, ws] {
            if (auto hh = weak.lock())
                hh->appleScope = ws;
        });
        h->bootstrap(scope);
        // A later turn of the main queue: the manifest's values are in before writes mirror.
        mainAsync([weak, ws] {
            auto hh = weak.lock();
            auto s = ws.lock();
            // Announced: views that wait for writes to reach the core (a date's seed) draw again.
            if (hh && s)
                s->installMirror(hh->stateMirror());
        });
    };
    std::shared_ptr<TovraClient> client = client_;
    auto view = new native::NativeHostView(app_.id, app_.displayName(locale_), std::nullopt, host->uiSource(),
                                           dispatcher, box_.dataController(host), bootstrap,
                                           [client] { return client->stateSnapshot(); }, this);
    view->setObjectName("tovra-root");
    // The window's chrome for the views: a router page's title as the window title, and one
    // toolbar item (tabs in their toolbar form). The toolbar may go before the views do.
    auto chrome = std::make_shared<native::WindowChrome>();
    QPointer<QWidget> self(this);
    QPointer<QToolBar> bar(toolbar_);
    chrome->setTitle = [self](const std::string &title) {
        if (self && !title.empty())
            self->window()->setWindowTitle(QString::fromStdString(title));
    };
    // The item goes into a holder of the toolbar's, so that taking it back leaves the item
    // with its view (a widget action would delete it with itself).
    // Made at the first item, so a window without one keeps its toolbar as it is.
    struct Slot {
        QPointer<QAction> action;
        QPointer<QWidget> holder;
    };
    auto slot = std::make_shared<Slot>();
    chrome->setToolbarItem = [bar, slot](QWidget *w) {
        if (!bar)
            return;
        if (w && !slot->holder) {
            slot->holder = new QWidget;
            (new QHBoxLayout(slot->holder))->setContentsMargins(0, 0, 0, 0);
            slot->action = bar->addWidget(slot->holder);
        }
        if (w) {
            slot->holder->layout()->addWidget(w);
            w->show();
        }
        if (slot->action)
            slot->action->setVisible(w != nullptr);
    };
    // The holder goes with the view (its views have taken their items back by then), so
    // switching renderers back and forth leaves no hidden holders in the toolbar.
    QObject::connect(view, &QObject::destroyed, this, [slot] { delete slot->action.data(); });
    view->setChrome(std::move(chrome));
    return view;
}

void TovraContentView::recheckSetup() {
    if (!app_.hasSettings.value_or(false) || !client_)
        return;
    QPointer<TovraContentView> self(this);
    auto client = client_;
    std::string id = app_.id;
    globalAsync([self, client, id] {
        bool needs = AppSettingsStatus::requiredUnconfigured(id, *client) || AppSettingsStatus::appNeedsAuth(*client);
        mainAsync([self, needs] {
            if (!self)
                return;
            self->needsSetup_ = needs;
            self->applySetup();
        });
    });
}

void TovraContentView::applySetup() {
    if (account_)
        account_->setConfigured(!needsSetup_);
    if (compact_) {
        if (needsSetup_ && !banner_) {
            auto *b = new QLabel(QString::fromStdString(L10n::t("Setup required")), this);
            b->setObjectName("setup.banner");
            b->setAlignment(Qt::AlignCenter);
            b->setContentsMargins(8, 6, 8, 6);
            b->setStyleSheet("QLabel#setup\\.banner { background: rgba(255,149,0,0.18); }");
            banner_ = b;
            layout_->insertWidget(0, banner_);
        }
        if (banner_)
            banner_->setVisible(needsSetup_);
        return;
    }
    if (needsSetup_ && !gate_) {
        // A new gate each time: each showing reads the auth block afresh.
        QPointer<TovraContentView> self(this);
        gate_ = new AppLoginGate(app_.id, app_.displayName(locale_), client_, [self] {
            if (self)
                self->recheckSetup();
        }, this);
        if (renderer_)
            renderer_->hide();
        layout_->addWidget(gate_, 1);
        // The gate is what the window paints while it stands: drawn, the window is ready (the
        // hidden renderer may never paint, a web page behind it never does).
        std::string id = app_.id;
        TovraWindowRegistry *registry = registry_;
        new FirstPaint(gate_, [id, registry] {
            if (registry)
                registry->painted(id);
            else
                RendererLifecycle::shared().bumpPaint(id);
        });
    } else if (!needsSetup_ && gate_) {
        layout_->removeWidget(gate_);
        gate_->setParent(nullptr);
        gate_->deleteLater();
        gate_ = nullptr;
        if (renderer_)
            renderer_->show();
    }
}

void TovraContentView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!setupChecked_) {
        setupChecked_ = true;
        recheckSetup();
    }
    if (onWindowFound)
        onWindowFound();
    // The registry's entry may be newer than the host: tell it again.
    if (registry_ && box_.host && built_ == "native")
        registry_->attachAppleHost(app_.id, scope_, box_.host);
}

} // namespace tovra::host
