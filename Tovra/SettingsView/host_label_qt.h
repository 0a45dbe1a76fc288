// The host views' text lines: a label at a size relative to the default font (1.0, 0.85 for a
// caption), in a weight, in the window text colour at an opacity (0.62 secondary, 0.42
// tertiary), optionally centred and wrapping; and the emptying of a layout that is built
// again. Header-only: the settings window, the welcome window and the login gate share it
// without a library between them. Main thread.
#pragma once

#include <QLabel>
#include <QLayout>

namespace tovra::host {

inline QLabel *hostLabel(const QString &text, QWidget *parent, double size = 1.0, double alpha = 1.0,
                         QFont::Weight weight = QFont::Normal, bool centred = false) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * size);
    f.setWeight(weight);
    l->setFont(f);
    if (alpha < 1.0) {
        QPalette p = l->palette();
        QColor c = p.color(QPalette::WindowText);
        c.setAlphaF(alpha);
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
    if (centred) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
    }
    return l;
}

inline void clearLayout(QLayout *l) {
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once (no search finds it), deleted once its signals are done.
            w->setParent(nullptr);
            w->deleteLater();
        }
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

} // namespace tovra::host
