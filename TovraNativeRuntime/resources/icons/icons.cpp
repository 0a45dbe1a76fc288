#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <memory>

// The resource is compiled into a static library; this pulls it in for every program linking it.
static void loadIconResource() {
    Q_INIT_RESOURCE(tovra_icons);
}

namespace tovra::icons {

namespace {

constexpr int kMaxSize = 512;
// Enough for every symbol in several sizes and colours; a caller cycling colours cannot grow
// the cache without end.
constexpr qsizetype kMaxCached = 2048;

QString resourcePath(const QString &symbol) {
    return ":/tovra/icons/" + symbol + ".svg";
}

struct Key {
    QString symbol;
    int size;
    QRgb colour;
    qreal dpr;
    bool operator==(const Key &) const = default;
};

size_t qHash(const Key &k, size_t seed = 0) {
    return qHashMulti(seed, k.symbol, k.size, k.colour, k.dpr);
}

struct Store {
    QHash<Key, QPixmap> pixmaps;
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    quint64 rasters = 0;
};

Store &store() {
    static Store *s = [] {
        loadIconResource();
        return new Store;
    }();
    return *s;
}

// Symbol names are words of lower-case letters and digits joined by points, so no name can
// step out of the set's folder.
bool wellFormed(const QString &symbol) {
    static const QRegularExpression name("^[a-z0-9]+(\\.[a-z0-9]+)*$");
    return symbol.size() <= 64 && name.match(symbol).hasMatch();
}

QSvgRenderer *rendererFor(const QString &symbol) {
    if (!wellFormed(symbol))
        return nullptr;
    Store &s = store();
    auto it = s.renderers.find(symbol);
    if (it == s.renderers.end()) {
        std::shared_ptr<QSvgRenderer> r;
        if (QFile::exists(resourcePath(symbol)))
            r = std::make_shared<QSvgRenderer>(resourcePath(symbol));
        // Unknown names are remembered too, but only well-formed ones, so the map stays small.
        if (s.renderers.size() < 4096 || r)
            it = s.renderers.insert(symbol, r && r->isValid() ? r : nullptr);
        else
            return nullptr;
    }
    return it->get();
}

QPixmap draw(QSvgRenderer &svg, int size, const QColor &colour, qreal dpr) {
    const int px = qMax(1, qRound(size * dpr));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, px, px));
    // The outline is drawn in black; its coverage becomes the colour's.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), colour);
    p.end();
    QPixmap out = QPixmap::fromImage(std::move(img));
    out.setDevicePixelRatio(dpr);
    return out;
}

class TintedEngine final : public QIconEngine {
public:
    TintedEngine(QString symbol, QColor colour) : symbol_(std::move(symbol)), colour_(colour) {}
    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        const int side = qMin(rect.width(), rect.height());
        QPixmap pm = pixmap(QSize(side, side), mode, state);
        p->drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side),
                      pm);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        QColor c = colour_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4);
        return iconPixmap(symbol_, qMin(size.width(), size.height()), c, 1.0);
    }
    QIconEngine *clone() const override { return new TintedEngine(symbol_, colour_); }

private:
    QString symbol_;
    QColor colour_;
};

} // namespace

bool hasIcon(const QString &symbol) {
    return !symbol.isEmpty() && rendererFor(symbol) != nullptr;
}

QStringList iconSymbols() {
    store();
    QStringList out;
    for (const QString &f : QDir(":/tovra/icons").entryList({"*.svg"}, QDir::Files))
        out << f.chopped(4);
    out.sort();
    return out;
}

QPixmap iconPixmap(const QString &symbol, int size, const QColor &colour, qreal dpr) {
    if (size <= 0 || symbol.isEmpty())
        return {};
    size = qMin(size, kMaxSize);
    if (dpr <= 0)
        dpr = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0;
    dpr = qBound(1.0, dpr, 4.0);
    Store &s = store();
    const Key key{symbol, size, colour.rgba(), dpr};
    if (auto it = s.pixmaps.constFind(key); it != s.pixmaps.cend())
        return *it;
    QSvgRenderer *svg = rendererFor(symbol);
    if (!svg)
        return {};
    if (s.pixmaps.size() >= kMaxCached)
        s.pixmaps.clear();
    ++s.rasters;
    return *s.pixmaps.insert(key, draw(*svg, size, colour, dpr));
}

QIcon iconFor(const QString &symbol, const QColor &colour) {
    return hasIcon(symbol) ? QIcon(new TintedEngine(symbol, colour)) : QIcon();
}

void clearIconCache() {
    store().pixmaps.clear();
}

quint64 iconRasterCount() {
    return store().rasters;
}

} // namespace tovra::icons
