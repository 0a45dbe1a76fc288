#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace tovra::icons;

namespace {

QStringList tableSymbols() {
    QFile f(TOVRA_ICON_TABLE);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList out;
    for (QTextStream in(&f); !in.atEnd();)
        if (QString line = in.readLine(); !line.isEmpty() && !line.startsWith('#'))
            out << line.section('\t', 0, 0);
    return out;
}

// Share of the pixmap's pixels that are drawn (alpha above half).
double coverage(const QImage &img) {
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            drawn += qAlpha(img.pixel(x, y)) > 128;
    return double(drawn) / (img.width() * img.height());
}

} // namespace

TEST(Icons, EverySymbolOfTheTableDrawsSomethingInsideItsBox) {
    const QStringList symbols = tableSymbols();
    ASSERT_EQ(symbols.size(), 122);
    QStringList bundled = symbols;
    bundled.sort();
    EXPECT_EQ(iconSymbols(), bundled);
    for (const QString &s : symbols) {
        SCOPED_TRACE(s.toStdString());
        ASSERT_TRUE(hasIcon(s));
        QImage img = iconPixmap(s, 24, Qt::black, 1).toImage();
        ASSERT_EQ(img.size(), QSize(24, 24));
        double c = coverage(img);
        EXPECT_GT(c, 0.02);
        EXPECT_LT(c, 0.9);
    }
}

TEST(Icons, PixmapsAreTintedSizedAndCached) {
    const quint64 before = iconRasterCount();
    QPixmap red = iconPixmap("magnifyingglass", 16, QColor(255, 0, 0), 1);
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.size(), QSize(16, 16));
    QImage img = red.toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (QRgb p = img.pixel(x, y); qAlpha(p) == 255) {
                ++solid;
                EXPECT_EQ(qRed(p), 255);
                EXPECT_EQ(qGreen(p), 0);
                EXPECT_EQ(qBlue(p), 0);
            }
    EXPECT_GT(solid, 0);
    EXPECT_EQ(iconRasterCount(), before + 1);
    // The same request is served from the cache; another colour or size draws anew.
    EXPECT_EQ(iconPixmap("magnifyingglass", 16, QColor(255, 0, 0), 1).cacheKey(), red.cacheKey());
    EXPECT_EQ(iconRasterCount(), before + 1);
    iconPixmap("magnifyingglass", 16, QColor(0, 0, 255), 1);
    iconPixmap("magnifyingglass", 20, QColor(255, 0, 0), 1);
    EXPECT_EQ(iconRasterCount(), before + 3);
    // A half-transparent colour keeps its alpha.
    QImage faint = iconPixmap("circle.fill", 16, QColor(0, 0, 0, 128), 1).toImage();
    EXPECT_NEAR(qAlpha(faint.pixel(8, 8)), 128, 2);
    // Twice the pixels at ratio 2, the same logical size.
    QPixmap hi = iconPixmap("magnifyingglass", 16, Qt::black, 2);
    EXPECT_EQ(hi.size(), QSize(32, 32));
    EXPECT_EQ(hi.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(Icons, UnknownSymbolsAndBadSizesGiveNothing) {
    EXPECT_FALSE(hasIcon("gear"));
    EXPECT_FALSE(hasIcon(""));
    EXPECT_FALSE(hasIcon("../icons/circle"));
    EXPECT_TRUE(iconPixmap("gear", 16, Qt::black, 1).isNull());
    EXPECT_TRUE(iconPixmap("circle", 0, Qt::black, 1).isNull());
    EXPECT_TRUE(iconPixmap("circle", -5, Qt::black, 1).isNull());
    EXPECT_EQ(iconPixmap("circle", 100000, Qt::black, 1).size(), QSize(512, 512));
    EXPECT_TRUE(iconFor("gear", Qt::black).isNull());
    QIcon icon = iconFor("xmark", Qt::black);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));
}
