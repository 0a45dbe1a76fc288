#include "TovraNativeRuntime/components/display/tint_frame.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tovra::native {

TintFrame::TintFrame(QWidget *parent, bool horizontal) : QWidget(parent) {
    box_ = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
}

void TintFrame::setFill(const QColor &c) {
    if (c != fill_) {
        fill_ = c;
        update();
    }
}

void TintFrame::setGradient(std::optional<QLinearGradient> g) {
    gradient_ = std::move(g);
    update();
}

void TintFrame::setOutline(std::optional<QColor> c) {
    if (c != outline_) {
        outline_ = c;
        update();
    }
}

void TintFrame::setRadius(double r) {
    if (r != radius_) {
        radius_ = r;
        update();
    }
}

void TintFrame::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = radius_ < 0 ? r.height() / 2 : qMin(radius_, qMin(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (gradient_) {
        QLinearGradient g = *gradient_;
        g.setCoordinateMode(QGradient::ObjectMode);
        p.fillPath(path, g);
    } else {
        p.fillPath(path, fill_);
    }
    if (outline_) {
        p.setPen(QPen(*outline_, 1));
        p.drawPath(path);
    }
}

} // namespace tovra::native
