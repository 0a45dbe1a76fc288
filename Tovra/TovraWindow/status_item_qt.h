// A tray item on Qt: a QSystemTrayIcon when a tray exists (none offscreen), a pixmap into
// which titles, two-line titles and labels are drawn (tray icons have no text), and a popup
// that shows the tovra's content at the icon, or at the cursor when the icon has no place.
// Also the label painter and the text-ink measurer the labels are laid out with.
#pragma once

#include "Tovra/TovraWindow/content_view_qt.h"
#include "Tovra/TovraWindow/menubar_controller.h"

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tovra::host {

class QtLabelMeasurer final : public TrayLabelMeasurer {
public:
    std::optional<Size> inkTile(const std::string &line, double fontSize, FontWeight weight, bool mono) override;
    std::optional<Size> imageSize(const std::string &bytes) override;
    // The cropped ink of one line, in black, at two pixels per point.
    static QImage inkImage(const std::string &line, double fontSize, FontWeight weight, bool mono);
};

namespace TrayLabelPainter {
// The label scaled and centred in an image of size (points) at two pixels per point.
QImage render(const std::vector<native::Value> &nodes, double barHeight, Size size, bool dark);
// A title's image: one or more lines, centred, at the bar height.
QImage renderTitle(const std::string &title, double barHeight);
QImage renderSparkline(const std::string &json);
} // namespace TrayLabelPainter

class QtStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    QtStatusItem(const TovraEntry &entry, std::shared_ptr<TovraClient> client, const std::string &scope,
                 TovraWindowRegistry *registry);
    ~QtStatusItem() override;

    void attach(MenubarController *c) override { controller_ = c; }
    bool hasButton() const override { return !removed_; }
    double barHeight() const override { return 22; }
    void applyTitle(const std::string &title) override;
    bool setSparkline(const std::string &json) override;
    bool setSymbol(const std::string &name, const std::string &colorToken, const std::string &tooltip) override;
    void clearImage() override;
    void showLabel(const std::vector<native::Value> &nodes, Size contentSize) override;
    void hideLabel() override;
    void showPopover() override;
    void closePopover() override;
    bool popoverShown() const override;
    void popupMenu(const std::vector<TrayMenuEntry> &entries, std::function<void(size_t)> chosen) override;
    void remove() override;
    TrayLabelMeasurer &measurer() override { return measurer_; }
    void after(int ms, std::function<void()> fn) override;

    // What the icon shows now (menubarButtonImage); null while it shows nothing.
    const QImage &buttonImage() const { return image_; }
    QWidget *popover() const { return popover_; }
    QMenu *lastMenu() const { return menu_; }
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void setImage(QImage img);

    MenubarController *controller_ = nullptr;
    QtLabelMeasurer measurer_;
    QSystemTrayIcon *icon_ = nullptr;
    QPointer<QWidget> popover_;
    QPointer<QMenu> menu_;
    QImage image_;
    bool removed_ = false;
    std::string appId_;
};

} // namespace tovra::host
