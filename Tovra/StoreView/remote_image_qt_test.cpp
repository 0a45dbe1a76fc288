#include "Tovra/StoreView/remote_image_qt.h"

#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/StoreView/remote_picture.h"
#include "Tovra/StoreView/store_qt_test_support.h"

#include <QBuffer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tovra::store {
namespace {

using host::testing::testApp;
using host::testing::waitUntil;
using testing::encoded;
using testing::png;
using testing::PictureServer;

// A small picture whose header claims w x h: what a hostile server sends to make a reader
// allocate before it finds the data missing.
QByteArray pngClaiming(quint32 w, quint32 h) {
    QByteArray b = png(1, 1);
    auto put = [&b](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (24 - 8 * i));
    };
    put(16, w); // the header chunk's fields follow the signature, its length and its type
    put(20, h);
    quint32 crc = 0xffffffff;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(b[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    put(29, ~crc);
    return b;
}

QImage fetchNow(const QString &url) {
    bool done = false;
    QImage got;
    auto fetch = fetchRemotePicture(url, [&](QImage image) {
        got = std::move(image);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; })) << url.toStdString();
    return got;
}

TEST(RemoteImage, OnlyGoodAnswersGivePictures) {
    PictureServer server;
    server.set("/ok.png", {200, png(40, 20), {}});
    server.set("/a.webp", {200, encoded(6, 3, QImage::Format_RGB32, "WEBP"), {}});
    server.set("/page", {200, "<html><body>not a picture</body></html>", {}});
    server.set("/missing", {404, png(4, 4), {}});
    server.set("/wide.png", {200, png(kMaxPictureSide + 1, 1, QImage::Format_Mono), {}});
    server.set("/edge.png", {200, png(kMaxPictureSide, 1, QImage::Format_Mono), {}});
    server.set("/announced", {200, "x", "Content-Length: 10485761\r\n"});
    QByteArray huge = png(4, 4);
    huge.append(QByteArray(kMaxPictureBytes, '\0'));
    server.set("/huge.png", {200, huge, {}});
    server.set("/claims.png", {200, pngClaiming(100000, 100000), {}});
    server.set("/claims-edge.png", {200, pngClaiming(kMaxPictureSide, kMaxPictureSide), {}});

    QImage ok = fetchNow(server.url("/ok.png"));
    EXPECT_EQ(ok.size(), QSize(40, 20));
    EXPECT_EQ(fetchNow(server.url("/edge.png")).width(), kMaxPictureSide);
    EXPECT_EQ(fetchNow(server.url("/a.webp")).size(), QSize(6, 3)); // the registry's pictures are often WebP
    for (const char *path : {"/page", "/missing", "/wide.png", "/announced", "/huge.png", "/claims.png",
                             "/claims-edge.png"})
        EXPECT_TRUE(fetchNow(server.url(path)).isNull()) << path;
}

TEST(RemoteImage, AddressesThatAreNotWebAddressesFailWithoutTheNetwork) {
    PictureServer server;
    QTemporaryDir dir;
    QString file = dir.filePath("a.png");
    QImage(4, 4, QImage::Format_RGB32).save(file);
    for (QString url : {QStringLiteral("screenshots/1.png"), "file://" + file, " " + server.url("/ok.png"),
                        QStringLiteral("not a url")})
        EXPECT_TRUE(fetchNow(url).isNull()) << url.toStdString();
    EXPECT_EQ(server.requests(), 0);
}

TEST(RemoteImage, DroppingTheFetchDropsItsAnswer) {
    PictureServer server;
    server.set("/ok.png", {200, png(8, 8), {}});
    int calls = 0;
    auto fetch = fetchRemotePicture(server.url("/ok.png"), [&](QImage) { ++calls; });
    fetch.reset();
    auto witness = fetchRemotePicture(server.url("/ok.png"), [&](QImage) { calls += 10; });
    ASSERT_TRUE(waitUntil([&] { return calls >= 10; }));
    EXPECT_EQ(calls, 10);
}

// A server that stops sending, before its head or inside a body shorter than it announced,
// fails the picture; more of them than the connections a host gets do not hold up the next.
TEST(RemoteImage, AStalledAnswerFailsAndFreesItsConnection) {
    PictureServer server;
    server.set("/ok.png", {200, png(8, 8), {}});
    server.set("/silent", {0, {}, {}});
    server.set("/short", {200, png(8, 8).left(20), "Content-Length: 5000\r\n", true});
    int failed = 0;
    std::vector<std::unique_ptr<PictureFetch>> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.push_back(fetchRemotePicture(server.url(i % 2 ? "/silent" : "/short"), [&](QImage image) {
            failed += image.isNull() ? 1 : 100;
        }, 300));
    EXPECT_TRUE(waitUntil([&] { return failed >= 8; }));
    EXPECT_EQ(failed, 8);
    EXPECT_EQ(fetchNow(server.url("/ok.png")).size(), QSize(8, 8));
}

TEST(RemoteImage, ViewStates) {
    PictureServer server;
    server.set("/ok.png", {200, png(30, 10), {}});
    server.set("/other.png", {200, png(5, 5), {}});

    RemoteImage none(std::nullopt, new QLabel("placeholder"));
    none.resize(60, 60);
    none.show();
    EXPECT_EQ(none.state(), RemoteImage::State::Failed);
    EXPECT_FALSE(none.spinnerVisible());

    RemoteImage image(server.url("/ok.png"), new QLabel("placeholder"));
    image.resize(60, 60);
    image.show();
    EXPECT_EQ(image.state(), RemoteImage::State::Loading);
    EXPECT_TRUE(image.spinnerVisible());
    ASSERT_TRUE(waitUntil([&] { return image.state() != RemoteImage::State::Loading; }));
    EXPECT_EQ(image.state(), RemoteImage::State::Loaded);
    EXPECT_FALSE(image.spinnerVisible());
    // Loaded is final: a new address keeps the picture.
    image.setUrl(server.url("/other.png"));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(image.image().size(), QSize(30, 10));

    RemoteImage failing(server.url("/missing"), new QLabel("placeholder"));
    failing.show();
    ASSERT_TRUE(waitUntil([&] { return failing.state() != RemoteImage::State::Loading; }));
    EXPECT_EQ(failing.state(), RemoteImage::State::Failed);
    EXPECT_FALSE(failing.spinnerVisible());

    // Destroyed while loading: nothing arrives later.
    auto *gone = new RemoteImage(server.url("/ok.png"), nullptr);
    gone->show();
    delete gone;
    waitUntil([] { return false; }, 300);
}

} // namespace
} // namespace tovra::store
