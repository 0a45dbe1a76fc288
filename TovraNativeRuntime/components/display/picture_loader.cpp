#include "TovraNativeRuntime/components/display/picture_loader.h"

#include "TovraNativeRuntime/components/display/data_url_rules.h"
#include "TovraNativeRuntime/components/display/display_rules.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <cctype>
#include <memory>

namespace tovra::native {

namespace {

QNetworkAccessManager &network() {
    static QNetworkAccessManager *nam = [] {
        auto *n = new QNetworkAccessManager(QCoreApplication::instance());
        n->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return n;
    }();
    return *nam;
}

// Hands the image to done on the main thread while the receiver lives.
void deliver(QPointer<QObject> receiver, std::function<void(QImage)> done, QImage img) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, done = std::move(done), img = std::move(img)]() mutable {
            if (receiver)
                done(std::move(img));
        },
        Qt::QueuedConnection);
}

void decodeOnPool(QByteArray bytes, QPointer<QObject> receiver, std::function<void(QImage)> done) {
    QThreadPool::globalInstance()->start([bytes = std::move(bytes), receiver, done = std::move(done)]() mutable {
        deliver(receiver, std::move(done), decodePicture(bytes));
    });
}

void loadWeb(const std::string &src, QObject *receiver, std::function<void(QImage)> done) {
    QNetworkRequest req(QUrl(QString::fromStdString(src), QUrl::StrictMode));
    req.setTransferTimeout(kPictureTimeoutMs);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply *reply = network().get(req);
    // The body is bounded while it arrives: a larger (or endless) one is cut off.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64 total) {
        if (got > kMaxPictureBytes || total > kMaxPictureBytes)
            reply->abort();
    });
    QPointer<QObject> guard(receiver);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, done = std::move(done)]() mutable {
        reply->deleteLater();
        QByteArray body;
        if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxPictureBytes)
            body = reply->readAll();
        if (!guard)
            return;
        if (body.isEmpty()) {
            done(QImage());
            return;
        }
        decodeOnPool(std::move(body), guard, std::move(done));
    });
    // The reply ends with the view that asked for it.
    QObject::connect(receiver, &QObject::destroyed, reply, [reply] { reply->abort(); });
}

} // namespace

std::optional<QByteArray> dataURLBytes(std::string_view url) {
    auto bytes = dataURLPayload(url);
    if (!bytes)
        return std::nullopt;
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

QImage decodePicture(const QByteArray &bytes) {
    static const bool limited = [] {
        QImageReader::setAllocationLimit(kPictureDecodeLimitMiB);
        return true;
    }();
    (void)limited;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setAutoTransform(true);
    QImage img;
    if (!reader.read(&img))
        return QImage();
    return img;
}

void loadPicture(const std::string &src, QObject *receiver, std::function<void(QImage)> done) {
    if (!isLoadableURL(src)) {
        done(QImage());
        return;
    }
    const auto scheme = urlScheme(src);
    if (*scheme == "http" || *scheme == "https") {
        if (!mayOpenURL(src)) {
            done(QImage());
            return;
        }
        loadWeb(src, receiver, std::move(done));
        return;
    }
    // The picture the URL holds itself: taken apart and decoded off the main thread.
    if (*scheme == "data") {
        QPointer<QObject> guard(receiver);
        QThreadPool::globalInstance()->start([src, guard, done = std::move(done)]() mutable {
            auto bytes = dataURLBytes(src);
            deliver(guard, std::move(done), bytes ? decodePicture(*bytes) : QImage());
        });
        return;
    }
    if (*scheme != "file") {
        done(QImage());
        return;
    }
    // The file is checked and read off the main thread: even a stat can hang on a dead mount.
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([src, guard, done = std::move(done)]() mutable {
        PictureSource s = pictureSource(src);
        std::optional<std::string> bytes;
        if (s.kind == PictureSource::Kind::file)
            bytes = readPictureFile(s.path);
        QImage img = bytes ? decodePicture(QByteArray::fromStdString(*bytes)) : QImage();
        deliver(guard, std::move(done), std::move(img));
    });
}

} // namespace tovra::native
