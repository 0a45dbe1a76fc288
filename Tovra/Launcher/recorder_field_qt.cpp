#include "Tovra/Launcher/recorder_field_qt.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Shell/l10n.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace tovra::host {

RecorderField::RecorderField(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setObjectName("hotkey.recorder");
    setMinimumSize(160, 28);
}

QString RecorderField::labelText() const {
    std::string label = model_.label();
    if (model_.recording || !model_.value)
        label = L10n::t(label);
    return QString::fromStdString(label);
}

std::optional<uint32_t> RecorderField::keyCodeOf(const QKeyEvent &e) {
    if (e.nativeVirtualKey() != 0)
        if (auto code = keyCodeForKeysym(e.nativeVirtualKey()))
            return code;
    int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return keyCodeForKeysym(uint32_t('a' + (k - Qt::Key_A)));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return keyCodeForKeysym(uint32_t('0' + (k - Qt::Key_0)));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return keyCodeForKeysym(uint32_t(0xffbe + (k - Qt::Key_F1)));
    switch (k) {
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Space: return 49;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 36;
    case Qt::Key_Tab: return 48;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: return std::nullopt;
    }
}

uint32_t RecorderField::modifiersOf(Qt::KeyboardModifiers m) {
    // Qt names X11's Super "Meta"; it is the command key of the stored shortcut.
    uint32_t c = 0;
    if (m & Qt::MetaModifier)
        c |= kModCommand;
    if (m & Qt::AltModifier)
        c |= kModOption;
    if (m & Qt::ControlModifier)
        c |= kModControl;
    if (m & Qt::ShiftModifier)
        c |= kModShift;
    return c;
}

void RecorderField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPalette pal = palette();
    p.setBrush(pal.color(QPalette::Base));
    p.setPen(QPen(model_.recording ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QFont f = font();
    f.setPointSizeF(13 * 0.75);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    QColor text = pal.color(QPalette::Text);
    if (model_.recording || !model_.value)
        text.setAlphaF(model_.recording ? 0.6 : 0.4);
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, labelText());
}

void RecorderField::mousePressEvent(QMouseEvent *) { setFocus(Qt::MouseFocusReason); }

void RecorderField::focusInEvent(QFocusEvent *) {
    model_.focusIn();
    update();
}

void RecorderField::focusOutEvent(QFocusEvent *) {
    model_.focusOut();
    update();
}

void RecorderField::keyPressEvent(QKeyEvent *e) {
    // Modifier keys alone wait for the key they go with.
    switch (e->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        e->accept();
        return;
    default: break;
    }
    auto code = keyCodeOf(*e);
    if (!code) {
        QApplication::beep();
        e->accept();
        return;
    }
    switch (model_.key(*code, modifiersOf(e->modifiers()))) {
    case RecorderModel::Outcome::beep:
        QApplication::beep();
        hostLog("[hotkey] recorder: a shortcut needs a modifier");
        break;
    case RecorderModel::Outcome::captured:
    case RecorderModel::Outcome::cancelled:
    case RecorderModel::Outcome::cleared: clearFocus(); break;
    case RecorderModel::Outcome::ignored: break;
    }
    update();
    e->accept();
}

} // namespace tovra::host
