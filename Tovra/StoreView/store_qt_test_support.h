// What the store's Qt tests share: encoded pictures and a loopback server answering each path
// with a fixed status and body.
#pragma once

#include "Tovra/Launcher/qt_test_app.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

namespace tovra::store::testing {

inline QByteArray encoded(int w, int h, QImage::Format format = QImage::Format_RGB32, const char *kind = "PNG") {
    QImage image(w, h, format);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, kind);
    return bytes;
}

inline QByteArray png(int w, int h, QImage::Format format = QImage::Format_RGB32) { return encoded(w, h, format); }

class PictureServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders;
        // Written (nothing at all for status 0), then the connection is held open unanswered.
        bool hold = false;
    };

    PictureServer() {
        host::testing::testApp();
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto *s = server_.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }

    void set(const QByteArray &path, Answer a) { answers_[path] = std::move(a); }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }
    int requests() const { return requests_; }

private:
    void serve(QTcpSocket *s) {
        QByteArray &buf = pending_[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        ++requests_;
        QByteArray path = buf.split(' ').value(1);
        pending_.erase(s);
        auto it = answers_.find(path);
        Answer a = it == answers_.end() ? Answer{404, "no", {}} : it->second;
        if (a.status == 0)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nConnection: close\r\n" + a.extraHeaders;
        if (!a.extraHeaders.contains("Content-Length"))
            head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        s->write(head + "\r\n" + a.body);
        if (!a.hold)
            s->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QByteArray, Answer> answers_;
    std::map<QTcpSocket *, QByteArray> pending_;
    int requests_ = 0;
};

} // namespace tovra::store::testing
