#include "TovraNativeRuntime/widgets/sheets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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

} // namespace tovra::native
