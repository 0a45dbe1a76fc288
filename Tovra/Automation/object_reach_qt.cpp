#include "Tovra/Automation/object_reach_qt.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tovra::host {

namespace {

bool skipped(const QObject *o, bool hostControls) {
    QVariant v = o->property(kReachProperty);
    if (!v.isValid())
        return false;
    QString r = v.toString();
    return r == QLatin1String("never") || (r == QLatin1String("host") && !hostControls);
}

bool usable(QWidget *w, QWidget *window) { return w->isEnabled() && w->isVisibleTo(window); }

QObject *find(QObject *o, QWidget *window, const QString &name, bool hostControls, int depth) {
    if (depth > 80)
        return nullptr;
    for (QObject *c : o->children()) {
        if (skipped(c, hostControls))
            continue;
        if (auto *a = qobject_cast<QAction *>(c)) {
            if (a->objectName() == name && a->isVisible() && a->isEnabled())
                return a;
            continue;
        }
        auto *w = qobject_cast<QWidget *>(c);
        if (w == nullptr)
            continue;
        // A hidden or disabled widget hides its whole subtree from a person, and so from here;
        // a closed menu still lends its items, as its button would show them.
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            if (!w->isEnabled())
                continue;
            // Its items, which a view may have added from elsewhere.
            for (QAction *a : menu->actions())
                if (a->objectName() == name && a->isVisible() && a->isEnabled())
                    return a;
        } else if (!usable(w, window)) {
            continue;
        }
        if (w->objectName() == name)
            return w;
        if (QObject *hit = find(w, window, name, hostControls, depth + 1))
            return hit;
    }
    return nullptr;
}

void sendKey(QWidget *w, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

} // namespace

QObject *findReachable(QWidget *window, const std::string &name, bool hostControls) {
    if (window == nullptr || name.empty() || skipped(window, hostControls))
        return nullptr;
    return find(window, window, QString::fromStdString(name), hostControls, 0);
}

bool reachTap(QWidget *window, const std::string &name, bool hostControls) {
    QObject *o = findReachable(window, name, hostControls);
    if (o == nullptr)
        return false;
    if (auto *a = qobject_cast<QAction *>(o)) {
        // As a click on it would: the menu showing it closes.
        for (QObject *m : a->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(m); menu && menu->isVisible())
                menu->hide();
        a->trigger();
        return true;
    }
    auto *w = static_cast<QWidget *>(o);
    // A node drawn as a frame around its control (an accordion item around its header) is
    // pressed there; a control that cannot be pressed now is not pressed at all.
    if (auto *target = w->property(kPressProperty).value<QObject *>()) {
        auto *control = qobject_cast<QWidget *>(target);
        if (control == nullptr || !usable(control, window))
            return false;
        w = control;
    }
    // A pull-down opens as it would under a press, but without the nested event loop of a
    // press: the tap returns with the menu open.
    if (auto *t = qobject_cast<QToolButton *>(w); t && t->menu() && t->popupMode() == QToolButton::InstantPopup) {
        t->menu()->popup(t->mapToGlobal(QPoint(0, t->height())));
        return true;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->click();
        return true;
    }
    QPointF centre(w->width() / 2.0, w->height() / 2.0);
    QPointF global = w->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    return true;
}

bool reachFill(QWidget *window, const std::string &name, const std::string &value, bool hostControls) {
    auto *w = qobject_cast<QWidget *>(findReachable(window, name, hostControls));
    if (w == nullptr)
        return false;
    // A natively drawn field is named on its frame; its editor takes the value, as a person
    // would type it there.
    if (auto *editor = qobject_cast<QWidget *>(w->property("tovraTextWidget").value<QObject *>()))
        w = editor;
    QString text = QString::fromStdString(value);
    if (auto *f = dynamic_cast<ReachFillable *>(w))
        return f->reachFill(text);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (e->isReadOnly())
            return false;
        e->setText(text);
        // As typed: views that follow the user's edits (not programmatic ones) hear it.
        emit e->textEdited(text);
        sendKey(e, Qt::Key_Return, Qt::NoModifier);
        return true;
    }
    if (auto *e = qobject_cast<QPlainTextEdit *>(w)) {
        if (e->isReadOnly())
            return false;
        e->setPlainText(text);
        sendKey(e, Qt::Key_Return, Qt::ControlModifier);
        return true;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        int i = c->findData(text);
        if (i < 0)
            i = c->findText(text);
        if (i < 0)
            return false;
        c->setCurrentIndex(i);
        emit c->activated(i);
        return true;
    }
    bool ok = false;
    double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    // Clamped before the cast: a number past an int's range has no int, and a person could
    // only drag to an end.
    auto within = [number](int lo, int hi) { return int(std::clamp(number, double(lo), double(hi))); };
    if (auto *s = qobject_cast<QAbstractSlider *>(w)) {
        s->setValue(within(s->minimum(), s->maximum()));
        return true;
    }
    if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(within(s->minimum(), s->maximum()));
        return true;
    }
    return false;
}

} // namespace tovra::host
