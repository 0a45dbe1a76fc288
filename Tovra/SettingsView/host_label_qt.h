// The host views' text lines: a label at a size relative to the default font (1.0, 0.85 for a
// caption), in a weight, in the window text colour at an opacity (0.62 secondary, 0.42
// tertiary), optionally centred and wrapping; and the emptying of a layout that is built
// again. Every label here is plain text: what a tovra, a registry or a peer wrote is shown as
// the characters it is, never as markup the label would draw (fonts, pictures read from disk,
// links); the prominent button's fill. Header-only: the host's windows share it without a library between them. Main thread.
#pragma once

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextDocument>

namespace tovra::host {

// A label that shows its text as plain characters.
inline QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// A title for a menu item, a button or a group box, whose "&" would otherwise mark a shortcut
// letter and vanish.
inline QString literalTitle(const QString &text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A tooltip that shows the text as it stands: tooltips read anything that looks like markup as
// markup, so such a text goes as markup that spells its characters out.
inline QString plainToolTip(const QString &text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// Text drawn at an opacity of its colour: both text roles, since a label takes the Text role
// where it stands on a list's or field's base rather than a window.
inline void fadeText(QWidget *w, double alpha) {
    QPalette p = w->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        QColor c = p.color(role);
        c.setAlphaF(alpha);
        p.setColor(role, c);
    }
    w->setPalette(p);
}

inline QLabel *hostLabel(const QString &text, QWidget *parent, double size = 1.0, double alpha = 1.0,
                         QFont::Weight weight = QFont::Normal, bool centred = false) {
    QLabel *l = plainLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * size);
    f.setWeight(weight);
    l->setFont(f);
    if (alpha < 1.0)
        fadeText(l, alpha);
    if (centred) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
    }
    return l;
}

// The prominent button of a view (the one Return presses): filled in the accent colour.
inline void makeProminent(QPushButton *b) {
    b->setDefault(true);
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::HighlightedText));
    b->setPalette(pal);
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
