#include "TovraNativeRuntime/widgets/symbol_icon.h"

#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace tovra::native {

std::string_view toastSymbol(std::string_view icon, std::string_view color) {
    if (!icon.empty())
        return sfSymbol(icon);
    if (color == "success")
        return "checkmark.circle.fill";
    if (color == "warning")
        return "exclamationmark.triangle.fill";
    if (color == "danger" || color == "error")
        return "exclamationmark.octagon.fill";
    return "info.circle.fill";
}

namespace {

// The filled outline of a symbol in a 1 x 1 box, and the mark cut out of it.
void outline(std::string_view symbol, QPainterPath &shape, QPainterPath &mark) {
    if (symbol == "exclamationmark.triangle.fill") {
        shape.addPolygon(QPolygonF({{0.5, 0.06}, {0.97, 0.9}, {0.03, 0.9}}));
        shape.closeSubpath();
        mark.addRoundedRect(QRectF(0.45, 0.34, 0.1, 0.3), 0.05, 0.05);
        mark.addEllipse(QPointF(0.5, 0.76), 0.06, 0.06);
        return;
    }
    if (symbol == "exclamationmark.octagon.fill") {
        QPolygonF oct;
        for (int i = 0; i < 8; ++i) {
            double a = M_PI / 8 + i * M_PI / 4;
            oct << QPointF(0.5 + 0.47 * std::cos(a), 0.5 + 0.47 * std::sin(a));
        }
        shape.addPolygon(oct);
        shape.closeSubpath();
        mark.addRoundedRect(QRectF(0.45, 0.22, 0.1, 0.34), 0.05, 0.05);
        mark.addEllipse(QPointF(0.5, 0.71), 0.06, 0.06);
        return;
    }
    shape.addEllipse(QPointF(0.5, 0.5), 0.47, 0.47);
    if (symbol == "checkmark.circle.fill") {
        QPainterPath tick;
        tick.moveTo(0.28, 0.52);
        tick.lineTo(0.44, 0.68);
        tick.lineTo(0.73, 0.35);
        QPainterPathStroker stroke;
        stroke.setWidth(0.1);
        stroke.setCapStyle(Qt::RoundCap);
        stroke.setJoinStyle(Qt::RoundJoin);
        mark = stroke.createStroke(tick);
    } else if (symbol == "info.circle.fill") {
        mark.addEllipse(QPointF(0.5, 0.29), 0.065, 0.065);
        mark.addRoundedRect(QRectF(0.445, 0.42, 0.11, 0.34), 0.05, 0.05);
    }
}

} // namespace

QPixmap symbolPixmap(std::string_view symbol, int px, const QColor &tint, qreal devicePixelRatio) {
    px = std::max(px, 1);
    QString name = QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
    if (tovra::icons::hasIcon(name))
        return tovra::icons::iconPixmap(name, px, tint, devicePixelRatio);
    QPixmap pm(int(std::ceil(px * devicePixelRatio)), int(std::ceil(px * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainterPath shape, mark;
    outline(symbol, shape, mark);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px, px);
    p.fillPath(mark.isEmpty() ? shape : shape.subtracted(mark), tint);
    return pm;
}

} // namespace tovra::native
