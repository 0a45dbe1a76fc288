// The shortcut recorder of the launcher's settings: a 160 × 28 control that records the next
// key pressed with a modifier while it has the focus (RecorderModel's rules).
#pragma once

#include "Tovra/Launcher/hotkey.h"

#include <QWidget>

class QKeyEvent;

namespace tovra::host {

class RecorderField : public QWidget {
public:
    explicit RecorderField(QWidget *parent = nullptr);
    RecorderModel &model() { return model_; }
    // "Click to record" and "Press shortcut…" in the interface language, else the shortcut.
    QString labelText() const;
    QSize sizeHint() const override { return {160, 28}; }

    // The key code of a key event: its keysym on X11, else by Qt's key.
    static std::optional<uint32_t> keyCodeOf(const QKeyEvent &e);
    static uint32_t modifiersOf(Qt::KeyboardModifiers m);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    RecorderModel model_;
};

} // namespace tovra::host
