// The detail page of one registry tovra (header with icon, name, author, chips and actions; the
// screenshot strip; the description; the metadata table) and the paged screenshot viewer. Like
// the card they decide nothing: flags and actions come from the store window. Links open only
// for http and https. Object names: "detail.install", ".update", ".open", ".uninstall",
// "detail.shot.<n>", "viewer.prev", "viewer.next", "viewer.install", ".update", ".open". Main thread.
#pragma once

#include "Tovra/StoreView/category_filter.h"
#include "Tovra/StoreView/store_card_qt.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovra::store {

class StoreDetail : public QWidget {
    Q_OBJECT
public:
    StoreDetail(const StoreApp &app, EntryFlags flags, EntryActions actions, bool dark, std::string_view language,
                std::function<void(const ShotViewerContext &)> onShot, std::function<void(const QUrl &)> openUrl,
                QWidget *parent = nullptr);
    void setFlags(EntryFlags flags);
    const std::string &appId() const { return app_.id; }
    QString title() const;
    QString subtitle() const;

private:
    void buildAction();

    StoreApp app_;
    EntryFlags flags_;
    EntryActions actions_;
    QHBoxLayout *actionRow_ = nullptr;
    QWidget *action_ = nullptr;
};

class ScreenshotViewer : public QWidget {
    Q_OBJECT
public:
    ScreenshotViewer(const ShotViewerContext &context, EntryFlags flags, std::string latest, EntryActions actions,
                     QWidget *parent = nullptr);
    void setFlags(EntryFlags flags);
    const std::string &appId() const { return appId_; }
    size_t index() const { return position_.index(); }
    QString title() const;
    QString subtitle() const;
    // Moves by delta when the target exists.
    void go(int delta);

signals:
    void titleChanged();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void showCurrent();
    void buildAction();

    std::vector<Screenshot> shots_;
    std::string appId_;
    std::string latest_;
    ViewerPosition position_;
    EntryFlags flags_;
    EntryActions actions_;
    QPushButton *prev_ = nullptr;
    QPushButton *next_ = nullptr;
    QHBoxLayout *pictureRow_ = nullptr;
    QWidget *picture_ = nullptr;
    QLabel *caption_ = nullptr;
    QHBoxLayout *actionRow_ = nullptr;
    QWidget *action_ = nullptr;
    std::optional<QPointF> dragStart_;
};

} // namespace tovra::store
