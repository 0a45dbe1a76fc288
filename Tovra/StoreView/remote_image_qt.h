// Remote pictures: a registry icon or screenshot fetched once from its address, straight from the
// network with the shared access manager (standard HTTP caching, no cache or retry of our own).
// Only absolute http and https addresses that answer 2xx with at most 10 MiB of a picture of at
// most 8192 x 8192 pixels give a picture; it is decoded on a worker and handed back to the main
// thread. Everything here lives on the main thread.
#pragma once

#include "Tovra/StoreView/remote_picture.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tovra::store {

class PictureJob;

// One fetch in flight. Destroying it aborts the transfer and drops its answer.
class PictureFetch {
public:
    explicit PictureFetch(PictureJob *job);
    ~PictureFetch();
    PictureFetch(const PictureFetch &) = delete;
    PictureFetch &operator=(const PictureFetch &) = delete;

private:
    QPointer<PictureJob> job_;
};

// Starts fetching url; done runs later on the main thread, exactly once unless the handle is
// destroyed first, with the picture or a null QImage for any failure (bad address, transport
// error, status outside 2xx, too large, undecodable, nothing received for stallMs). Never calls
// done from inside this call.
std::unique_ptr<PictureFetch> fetchRemotePicture(const QString &url, std::function<void(QImage)> done,
                                                 int stallMs = kPictureStallMs);

// A picture from an address standing in a placeholder while it is missing, loading or failed.
// While loading, a small spinner sits centred over the placeholder (none without an address).
// The load starts when the widget is first shown; once loaded or failed it never loads again,
// so callers showing changing addresses in one place make a new RemoteImage per address.
class RemoteImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Failed };

    // Takes ownership of placeholder (may be null: an empty area).
    RemoteImage(std::optional<QString> url, QWidget *placeholder, QWidget *parent = nullptr);
    ~RemoteImage() override;

    // While loading, a new address cancels the running load and starts another; afterwards it
    // is only remembered.
    void setUrl(std::optional<QString> url);

    // The picture is clipped to a rounded rectangle of this radius (0: square corners).
    void setCornerRadius(int radius) { radius_ = radius; }

    State state() const { return state_; }
    const QImage &image() const { return image_; }
    bool spinnerVisible() const;

signals:
    void stateChanged(tovra::store::RemoteImage::State state);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void start();
    void finish(QImage image);

    std::optional<QString> url_;
    QWidget *placeholder_;
    QWidget *spinner_;
    State state_ = State::Loading;
    int radius_ = 0;
    QImage image_;
    std::unique_ptr<PictureFetch> fetch_;
};

} // namespace tovra::store
