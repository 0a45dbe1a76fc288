#include "TovraNativeRuntime/widgets/sheets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tovra::native {

SheetOverlay::SheetOverlay(QWidget *host) : QWidget(host), host_(host) {
    setObjectName("tovraSheet");
    setFocusPolicy(Qt::StrongFocus);
    card_ = new QWidget(this);
    card_->setObjectName("tovraSheetCard");
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet("#tovraSheetCard { background: palette(window); border-radius: 12px; }");
    auto *box = new QVBoxLayout(card_);
    box->setContentsMargins(0, 12, 0, 0);
    content_ = new QWidget(card_);
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content_, 1);
    host_->installEventFilter(this);
    hide();
}

void SheetOverlay::present(unsigned detents, bool dismissable) {
    detents_ = detents ? detents : medium | large;
    dismissable_ = dismissable;
    setProperty("tovraDetents", QString(detents_ & medium ? "medium" : "") +
                                    (detents_ == (medium | large) ? "," : "") + (detents_ & large ? "large" : ""));
    presented_ = true;
    place();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::close() {
    presented_ = false;
    hide();
}

void SheetOverlay::userDismiss() {
    if (!presented_ || !dismissable_)
        return;
    close();
    if (onUserDismiss)
        onUserDismiss();
}

void SheetOverlay::place() {
    setGeometry(host_->rect());
    int h = height();
    // Medium is about half the window; large nearly all of it.
    int ch = detents_ & medium ? h / 2 : h - std::min(h / 10, 40);
    int w = std::min(width() - 16, 720);
    card_->setGeometry((width() - w) / 2, h - ch, std::max(w, 1), std::max(ch, 1));
}

bool SheetOverlay::eventFilter(QObject *o, QEvent *e) {
    if (o == host_ && e->type() == QEvent::Resize && presented_)
        place();
    return false;
}

void SheetOverlay::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && !card_->geometry().contains(e->position().toPoint()))
        userDismiss();
}

void SheetOverlay::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape) {
        userDismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

void SheetOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}

namespace {
constexpr int kArrow = 8;
}

PopoverOverlay::PopoverOverlay(QWidget *host) : QWidget(host), host_(host) {
    setObjectName("tovraPopover");
    setFocusPolicy(Qt::StrongFocus);
    card_ = new QWidget(this);
    content_ = new QWidget(card_);
    auto *box = new QVBoxLayout(card_);
    box->setContentsMargins(12, 12, 12, 12);
    box->addWidget(content_);
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    card_->setMinimumWidth(180);
    hide();
}

void PopoverOverlay::present(QWidget *anchor, Arrow arrow) {
    anchor_ = anchor;
    arrow_ = arrow;
    static const char *names[] = {"top", "bottom", "leading", "trailing"};
    setProperty("tovraArrow", names[int(arrow)]);
    presented_ = true;
    place();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void PopoverOverlay::close() {
    presented_ = false;
    hide();
}

// The card beside the anchor on the side away from its arrow: an arrow at the bottom points
// down at the anchor, so the card stands above it.
void PopoverOverlay::place() {
    setGeometry(host_->rect());
    QRect a = anchor_ ? QRect(anchor_->mapTo(host_, QPoint(0, 0)), anchor_->size()) : QRect(rect().center(), QSize(1, 1));
    QSize s = card_->sizeHint().expandedTo(card_->minimumSizeHint()).expandedTo(QSize(180, 1)).boundedTo(size());
    QPoint p;
    switch (arrow_) {
    case Arrow::bottom: p = QPoint(a.center().x() - s.width() / 2, a.top() - kArrow - s.height()); break;
    case Arrow::top: p = QPoint(a.center().x() - s.width() / 2, a.bottom() + 1 + kArrow); break;
    case Arrow::leading: p = QPoint(a.right() + 1 + kArrow, a.center().y() - s.height() / 2); break;
    case Arrow::trailing: p = QPoint(a.left() - kArrow - s.width(), a.center().y() - s.height() / 2); break;
    }
    p.setX(std::clamp(p.x(), 0, std::max(0, width() - s.width())));
    p.setY(std::clamp(p.y(), 0, std::max(0, height() - s.height())));
    card_->setGeometry(QRect(p, s));
    update();
}

void PopoverOverlay::mousePressEvent(QMouseEvent *e) {
    if (!card_->geometry().contains(e->position().toPoint()))
        close();
}

void PopoverOverlay::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void PopoverOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF c = card_->geometry();
    QPainterPath path;
    path.addRoundedRect(c, 10, 10);
    QPolygonF tri;
    double cx = c.center().x(), cy = c.center().y();
    switch (arrow_) {
    case Arrow::bottom: tri << QPointF(cx - kArrow, c.bottom()) << QPointF(cx + kArrow, c.bottom()) << QPointF(cx, c.bottom() + kArrow); break;
    case Arrow::top: tri << QPointF(cx - kArrow, c.top()) << QPointF(cx + kArrow, c.top()) << QPointF(cx, c.top() - kArrow); break;
    case Arrow::leading: tri << QPointF(c.left(), cy - kArrow) << QPointF(c.left(), cy + kArrow) << QPointF(c.left() - kArrow, cy); break;
    case Arrow::trailing: tri << QPointF(c.right(), cy - kArrow) << QPointF(c.right(), cy + kArrow) << QPointF(c.right() + kArrow, cy); break;
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(tri);
    path = path.united(arrowPath);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(palette().color(QPalette::Window));
    p.drawPath(path);
}

} // namespace tovra::native
