#include "Tovra/StoreView/remote_image_qt.h"

#include "Tovra/StoreView/remote_picture.h"
#include "Tovra/StoreView/store_widgets_qt.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QThreadPool>
#include <QUrl>

namespace tovra::store {

namespace {

QNetworkAccessManager &network() {
    // One manager for the process, so its HTTP cache and connections are shared; it dies with
    // the application object.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// Reads the header's size first so an oversized picture is never allocated.
QImage decodePicture(const QByteArray &body) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kMaxPictureSide * kMaxPictureSide * 4 / (1024 * 1024) + 1);
    QSize announced = reader.size();
    if (announced.isValid() && !pictureSizeFits(announced.width(), announced.height()))
        return {};
    QImage image = reader.read();
    if (image.isNull() || !pictureSizeFits(image.width(), image.height()))
        return {};
    return image;
}

} // namespace

// The transfer of one picture; owned by the main thread, deleted when it answers or is dropped.
class PictureJob : public QObject {
public:
    PictureJob(const QString &url, std::function<void(QImage)> done, int stallMs) : done_(std::move(done)) {
        QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || !isRemotePictureAddress(url.toStdString())) {
            answerLater({});
            return;
        }
        QNetworkRequest request(parsed);
        request.setTransferTimeout(stallMs);
        reply_ = network().get(request);
        reply_->setParent(this);
        connect(reply_, &QNetworkReply::metaDataChanged, this, &PictureJob::checkSize);
        connect(reply_, &QNetworkReply::readyRead, this, &PictureJob::checkSize);
        connect(reply_, &QNetworkReply::finished, this, &PictureJob::finished);
    }

    void drop() {
        done_ = nullptr;
        if (reply_ && reply_->isRunning())
            reply_->abort();
        deleteLater();
    }

private:
    void answerLater(QImage image) {
        QMetaObject::invokeMethod(this, [this, image = std::move(image)] { answer(image); }, Qt::QueuedConnection);
    }

    void answer(const QImage &image) {
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(image);
    }

    void checkSize() {
        if (!reply_ || tooLarge_)
            return;
        std::optional<std::int64_t> announced;
        QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            announced = length.toLongLong();
        if (!pictureBodyFits(reply_->bytesAvailable(), announced)) {
            tooLarge_ = true;
            reply_->abort();
        }
    }

    void finished() {
        int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool fine = !tooLarge_ && reply_->error() == QNetworkReply::NoError && isPictureStatus(status) &&
                    pictureBodyFits(reply_->bytesAvailable());
        if (!fine || !done_) {
            answer({});
            return;
        }
        QByteArray body = reply_->readAll();
        reply_->deleteLater();
        reply_ = nullptr;
        // Decoding a large picture would stall the interface; the answer comes back queued, to
        // this job if it still exists.
        QPointer<PictureJob> self(this);
        QThreadPool::globalInstance()->start([self, body = std::move(body)]() mutable {
            QImage image = decodePicture(body);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), image = std::move(image)] {
                    if (self)
                        self->answer(image);
                },
                Qt::QueuedConnection);
        });
    }

    std::function<void(QImage)> done_;
    QPointer<QNetworkReply> reply_;
    bool tooLarge_ = false;
};

PictureFetch::PictureFetch(PictureJob *job) : job_(job) {}

PictureFetch::~PictureFetch() {
    if (job_)
        job_->drop();
}

std::unique_ptr<PictureFetch> fetchRemotePicture(const QString &url, std::function<void(QImage)> done, int stallMs) {
    return std::make_unique<PictureFetch>(new PictureJob(url, std::move(done), stallMs));
}

RemoteImage::RemoteImage(std::optional<QString> url, QWidget *placeholder, QWidget *parent)
    : QWidget(parent), url_(std::move(url)), placeholder_(placeholder), spinner_(spinner(this, 18)) {
    if (placeholder_)
        placeholder_->setParent(this);
    spinner_->setVisible(false);
    if (!url_)
        state_ = State::Failed;
}

RemoteImage::~RemoteImage() = default;

void RemoteImage::setUrl(std::optional<QString> url) {
    url_ = std::move(url);
    if (state_ != State::Loading)
        return;
    fetch_.reset();
    if (!url_) {
        finish({});
        return;
    }
    if (isVisible())
        start();
}

bool RemoteImage::spinnerVisible() const { return !spinner_->isHidden(); }

void RemoteImage::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (state_ == State::Loading && !fetch_)
        start();
}

void RemoteImage::start() {
    spinner_->setVisible(true);
    spinner_->raise();
    fetch_ = fetchRemotePicture(*url_, [this](QImage image) { finish(std::move(image)); });
}

void RemoteImage::finish(QImage image) {
    fetch_.reset();
    spinner_->setVisible(false);
    image_ = std::move(image);
    state_ = image_.isNull() ? State::Failed : State::Loaded;
    if (placeholder_)
        placeholder_->setVisible(state_ == State::Failed);
    update();
    emit stateChanged(state_);
}

void RemoteImage::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    if (placeholder_)
        placeholder_->setGeometry(rect());
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void RemoteImage::paintEvent(QPaintEvent *) {
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (radius_ > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), radius_, radius_);
        p.setClipPath(clip);
    }
    p.drawImage(target, image_);
}

} // namespace tovra::store
