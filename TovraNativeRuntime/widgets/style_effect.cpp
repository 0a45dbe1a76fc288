#include "TovraNativeRuntime/widgets/style_effect.h"

#include "TovraNativeRuntime/core/shadow_blur.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovra::native {

namespace {

// The shadow of a drawn pixmap: its alpha, blurred, as black at the shadow's opacity.
QImage shadowOf(const QPixmap &source, const ShadowMetrics &s) {
    QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    std::vector<uint8_t> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = uint8_t(qAlpha(row[x]));
    }
    blurAlpha(alpha, w, h, s.radius * source.devicePixelRatio());
    double k = std::clamp(s.opacity, 0.0, 1.0);
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, int(alpha[size_t(y) * w + x] * k + 0.5));
    }
    img.setDevicePixelRatio(source.devicePixelRatio());
    return img;
}

} // namespace

StyleEffect::StyleEffect(QObject *parent) : QGraphicsEffect(parent) {}

StyleEffect *StyleEffect::of(QWidget *w) {
    if (auto *e = qobject_cast<StyleEffect *>(w->graphicsEffect()))
        return e;
    auto *e = new StyleEffect(w);
    w->setGraphicsEffect(e);
    return e;
}

void StyleEffect::setShadow(std::optional<ShadowMetrics> shadow) {
    if (shadow && !(shadow->radius > 0))
        shadow.reset();
    if (shadow == shadow_)
        return;
    shadow_ = shadow;
    updateBoundingRect();
    update();
}

void StyleEffect::setOpacity(qreal opacity) {
    opacity = std::clamp(opacity, qreal(0), qreal(1));
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

QRectF StyleEffect::boundingRectFor(const QRectF &rect) const {
    if (!shadow_)
        return rect;
    qreal reach = shadowReach(shadow_->radius);
    QRectF cast = rect.translated(0, shadow_->y).adjusted(-reach, -reach, reach, reach);
    return rect.united(cast);
}

void StyleEffect::draw(QPainter *painter) {
    if (isIdentity()) {
        drawSource(painter);
        return;
    }
    if (opacity_ <= 0)
        return;
    QPoint offset;
    QPixmap pm = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pm.isNull())
        return;
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(painter->opacity() * opacity_);
    if (shadow_) {
        QPointF cast(0, shadow_->y * pm.devicePixelRatio());
        painter->drawImage(QPointF(offset) + cast, shadowOf(pm, *shadow_));
    }
    painter->drawPixmap(offset, pm);
    painter->restore();
}

} // namespace tovra::native
