// The account item of a tovra window's toolbar: while the tovra is connected, a 20 × 20
// circular picture (the person symbol while it loads, fails or is missing) that pulls down a
// menu of the name, "@login", "Open profile" and "Sign out"; nothing otherwise. Main thread.
#pragma once

#include "Tovra/AppSettingsSheet/account_menu.h"

#include <QImage>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace tovra::host {

class AccountToolbarMenu : public QToolButton {
    Q_OBJECT
public:
    // Fetches a picture; done runs later on the main thread with the picture or a null image.
    // Dropping the handle cancels the fetch.
    using PictureLoader = std::function<std::shared_ptr<void>(const QString &url, std::function<void(QImage)> done)>;
    // The store's remote pictures (http and https only, at most 10 MiB and 8192 pixels a side,
    // decoded off the main thread).
    static PictureLoader remotePictures();

    AccountToolbarMenu(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform,
                       PictureLoader pictures, QWidget *parent = nullptr);

    AccountMenuModel &model() { return *model_; }
    QMenu *accountMenu() const { return menu_; }
    // The toolbar's action for this widget, through which it is shown and hidden. From then on
    // each time the toolbar comes on screen (with its window) the account loads again.
    void setToolbarAction(QAction *a);
    // The window's configured flag (each change reloads) and what follows a sign-out.
    void setConfigured(bool configured) { model_->setConfigured(configured); }
    void setOnSignOut(std::function<void()> f) { model_->onSignOut = std::move(f); }
    // Opens "Open profile"'s page; the desktop's browser unless replaced (tests).
    std::function<void(const QString &)> openUrl;
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void render();
    void setPicture(const QImage &image);

    std::shared_ptr<AccountMenuModel> model_;
    PictureLoader pictures_;
    std::shared_ptr<void> fetch_;
    std::optional<std::string> shownUrl_;
    QImage picture_;
    QMenu *menu_ = nullptr;
    QPointer<QAction> toolbarAction_;
    QPointer<QWidget> watched_; // the toolbar whose coming on screen loads
    bool loadedOnce_ = false;
};

} // namespace tovra::host
