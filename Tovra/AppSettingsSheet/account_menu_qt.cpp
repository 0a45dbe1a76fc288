#include "Tovra/AppSettingsSheet/account_menu_qt.h"

#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/StoreView/remote_image_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QUrl>

namespace tovra::host {

namespace {

constexpr int kSide = 20;

QString T(const char *key) { return QString::fromStdString(L10n::t(key)); }

// The picture scaled to fill a circle of the button's size.
QIcon circular(const QImage &image, qreal dpr) {
    int px = int(kSide * dpr);
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, px, px));
    p.setClipPath(circle);
    QImage filled = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((px - filled.width()) / 2, (px - filled.height()) / 2), filled);
    p.end();
    out.setDevicePixelRatio(dpr);
    return QIcon(out);
}

} // namespace

AccountToolbarMenu::PictureLoader AccountToolbarMenu::remotePictures() {
    return [](const QString &url, std::function<void(QImage)> done) -> std::shared_ptr<void> {
        return std::shared_ptr<store::PictureFetch>(store::fetchRemotePicture(url, std::move(done)));
    };
}

AccountToolbarMenu::AccountToolbarMenu(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform,
                                       PictureLoader pictures, QWidget *parent)
    : QToolButton(parent), model_(AccountMenuModel::make(std::move(appId), std::move(client), std::move(platform))),
      pictures_(std::move(pictures)) {
    setObjectName("toolbar.account");
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setIconSize(QSize(kSide, kSide));
    setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    menu_ = new QMenu(this);
    menu_->setObjectName("account.menu");
    setMenu(menu_);
    openUrl = [](const QString &u) { QDesktopServices::openUrl(QUrl(u)); };
    model_->changed = [this] { render(); };
    render();
}

void AccountToolbarMenu::setToolbarAction(QAction *a) {
    toolbarAction_ = a;
    render();
    // The item stays hidden until a load finds an account, so it cannot load as it comes on
    // screen itself: the toolbar holding it does, with its window, hidden item or not.
    if (QWidget *bar = parentWidget(); bar && bar != watched_) {
        if (watched_)
            watched_->removeEventFilter(this);
        watched_ = bar;
        bar->installEventFilter(this);
        if (bar->isVisible())
            model_->load();
    }
}

bool AccountToolbarMenu::eventFilter(QObject *watched, QEvent *e) {
    if (watched == watched_ && e->type() == QEvent::Show && !static_cast<QShowEvent *>(e)->spontaneous())
        model_->load();
    return QToolButton::eventFilter(watched, e);
}

void AccountToolbarMenu::showEvent(QShowEvent *e) {
    QToolButton::showEvent(e);
    // Outside a toolbar, the item itself coming on screen loads.
    if (!watched_ && !loadedOnce_) {
        loadedOnce_ = true;
        model_->load();
    }
}

void AccountToolbarMenu::setPicture(const QImage &image) {
    picture_ = image;
    if (image.isNull())
        setIcon(icons::iconFor("person.crop.circle", palette().color(QPalette::PlaceholderText)));
    else
        setIcon(circular(image, devicePixelRatioF()));
}

void AccountToolbarMenu::render() {
    const AccountState &s = model_->state();
    // Hidden and shown through the toolbar's action when there is one.
    if (toolbarAction_)
        toolbarAction_->setVisible(s.connected);
    else
        setVisible(s.connected);
    // A model made before the first load has never been connected: no picture to fetch.
    if (s.avatarUrl != shownUrl_ || (picture_.isNull() && icon().isNull())) {
        shownUrl_ = s.avatarUrl;
        fetch_.reset();
        setPicture({});
        if (s.avatarUrl && pictures_)
            fetch_ = pictures_(QString::fromStdString(*s.avatarUrl), [this](QImage image) {
                fetch_.reset();
                setPicture(image);
            });
    }
    QString title = QString::fromStdString(s.title());
    setToolTip(plainToolTip(title));
    menu_->clear();
    QAction *head = menu_->addAction(literalTitle(title));
    head->setEnabled(false);
    if (!s.login.empty()) {
        QAction *login = menu_->addAction(literalTitle(T("@%@").replace("%@", QString::fromStdString(s.login))));
        login->setEnabled(false);
    }
    if (s.profileUrl) {
        menu_->addSeparator();
        QAction *profile = menu_->addAction(T("Open profile"));
        profile->setObjectName("account.profile");
        QString url = QString::fromStdString(*s.profileUrl);
        connect(profile, &QAction::triggered, this, [this, url] {
            if (openUrl && isWebUrl(url.toStdString()))
                openUrl(url);
        });
    }
    menu_->addSeparator();
    QAction *out = menu_->addAction(T("Sign out"));
    out->setObjectName("account.sign_out");
    connect(out, &QAction::triggered, this, [this] { model_->signOut(); }, Qt::QueuedConnection);
}

} // namespace tovra::host
