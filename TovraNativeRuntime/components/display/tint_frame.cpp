#include "TovraNativeRuntime/components/display/tint_frame.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tovra::native {

namespace {

// A layout asks the items of a column for their heights at the column's width: the box is
// measured at the width the frame's own bounds (a class's width) let it have, as it is drawn.
class BoundedBox final : public QBoxLayout {
public:
    BoundedBox(Direction d, QWidget *parent) : QBoxLayout(d, parent) {}
    int heightForWidth(int w) const override {
        if (const QWidget *p = parentWidget()) {
            const QMargins m = p->contentsMargins();
            const int side = m.left() + m.right();
            const int lo = p->minimumWidth() - side;
            const int hi = p->maximumWidth() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : p->maximumWidth() - side;
            w = std::clamp(w, std::max(0, lo), std::max({0, lo, hi}));
        }
        return QBoxLayout::heightForWidth(w);
    }
};

} // namespace

TintFrame::TintFrame(QWidget *parent, bool horizontal) : QWidget(parent) {
    box_ = new BoundedBox(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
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
