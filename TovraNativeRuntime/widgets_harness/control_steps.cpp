#include "TovraNativeRuntime/widgets_harness/control_steps.h"

#include "TovraNativeRuntime/components/controls/value_fields.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <stdexcept>

namespace tovra::native::harness {

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

const List &pair(const Value &v, const char *what) {
    if (!v.isList() || v.asList().size() != 2 || !v.asList()[0].isString())
        throw std::runtime_error(std::string(what) + " must be [key, value]");
    return v.asList();
}

QWidget *textWidget(QWidget *w) {
    if (auto *t = qobject_cast<QWidget *>(w->property("tovraTextWidget").value<QObject *>()))
        return t;
    return nullptr;
}

void sendKey(QWidget *target, const std::string &name) {
    static const std::pair<const char *, Qt::Key> keys[] = {
        {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},     {"Space", Qt::Key_Space},   {"End", Qt::Key_End}};
    target->setFocus();
    if (name == "SelectAll") {
        QTest::keySequence(target, QKeySequence::SelectAll);
        return;
    }
    for (auto [n, k] : keys)
        if (name == n) {
            QTest::keyClick(target, k);
            return;
        }
    throw std::runtime_error("unknown key \"" + name + "\"");
}

void pick(QWidget *w, const std::string &value) {
    QString v = QString::fromStdString(value);
    QString type = w->property("tovraType").toString();
    if (auto *combo = w->findChild<QComboBox *>(); combo && type == "Select") {
        int i = combo->findData(v);
        if (i < 0 || v.isEmpty())
            throw std::runtime_error("no choice \"" + value + "\"");
        combo->setFocus();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        return;
    }
    if (type == "Combobox") {
        auto *edit = w->findChild<QLineEdit *>();
        edit->setFocus();
        QTest::mouseClick(edit, Qt::LeftButton);
        settle();
        // Tries the list as it is filtered, then, as a user would, the whole list once the
        // field is emptied.
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (QListWidget *l : w->window()->findChildren<QListWidget *>()) {
                if (l->parentWidget()->property("tovraListOf").value<QObject *>() != w || !l->isVisible())
                    continue;
                for (int i = 0; i < l->count(); ++i)
                    if (l->item(i)->data(Qt::UserRole).toString() == v) {
                        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(i)).center());
                        return;
                    }
            }
            QTest::keySequence(edit, QKeySequence::SelectAll);
            QTest::keyClick(edit, Qt::Key_Backspace);
            settle();
        }
        throw std::runtime_error("no choice \"" + value + "\"");
    }
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->property("tovraChoiceValue").toString() == v) {
            b->click();
            return;
        }
    throw std::runtime_error("no choice \"" + value + "\"");
}

void setValue(QWidget *w, const Value &value) {
    if (auto *slider = w->findChild<QSlider *>()) {
        if (!value.isNumber())
            throw std::runtime_error("a slider's value must be a number");
        double min = w->property("tovraTrackMin").toDouble(), tick = w->property("tovraTrackTick").toDouble();
        double i = std::round((value.asDouble() - min) / tick);
        slider->setFocus();
        // As a drag does: the slider moves to the tick nearest the value.
        slider->setValue(int(std::clamp(i, double(slider->minimum()), double(slider->maximum()))));
        return;
    }
    if (auto *edit = w->findChild<QDateTimeEdit *>()) {
        auto dt = parseStoredDate(value, w->property("tovraMode").toString().toStdString());
        if (!dt)
            throw std::runtime_error("no date in the picker's format");
        edit->setFocus();
        edit->setDateTime(*dt);
        return;
    }
    throw std::runtime_error("setValue needs a slider or a date picker");
}

} // namespace

QWidget *editorOf(QWidget *w) {
    QWidget *t = textWidget(w);
    return t ? t : w;
}

bool runControlStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                    const Value &arg) {
    if (name == "key") {
        const List &kv = pair(arg, "key");
        if (!kv[1].isString())
            throw std::runtime_error("a key name must be a string");
        sendKey(editorOf(find(kv[0].asString())), kv[1].asString());
    } else if (name == "pick") {
        const List &kv = pair(arg, "pick");
        if (!kv[1].isString())
            throw std::runtime_error("a choice must be a string");
        pick(find(kv[0].asString()), kv[1].asString());
    } else if (name == "setValue") {
        const List &kv = pair(arg, "setValue");
        setValue(find(kv[0].asString()), kv[1]);
    } else {
        return false;
    }
    return true;
}

void addControlFields(QWidget *w, Object &entry) {
    // Other views report their own `value` and `text` (display_steps.h, component_steps.h).
    static const QStringList kControls = {"Button",     "Input",      "Textarea",         "Checkbox", "Switch",
                                          "Select",     "Combobox",   "Option",           "NumberField",
                                          "DatePicker", "Slider",     "RadioGroup",       "SegmentedControl",
                                          "Radio"};
    QString type = w->property("tovraType").toString();
    if (!kControls.contains(type))
        return;
    if (type == "Checkbox" || type == "Switch") {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            entry.set("value", Value(b->isChecked()));
    } else if (QVariant v = w->property("tovraValue"); v.isValid() && v.typeId() != QMetaType::Double) {
        // A number is a display view's measure, reported with the display fields.
        entry.set("value", Value(v.toString().toStdString()));
    }
    if (QVariant o = w->property("tovraOptions"); o.isValid())
        if (auto parsed = parseJSON(o.toString().toStdString()))
            entry.set("options", *parsed);
    // The text of an editor; a view's own text drawn by a label is reported with the
    // component fields.
    if (QWidget *t = textWidget(w)) {
        std::optional<QString> shown;
        if (auto *e = qobject_cast<QLineEdit *>(t))
            shown = e->displayText();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(t))
            shown = p->toPlainText();
        else if (auto *c = qobject_cast<QComboBox *>(t))
            shown = c->currentText();
        else if (auto *d = qobject_cast<QDateTimeEdit *>(t))
            shown = d->text();
        if (shown)
            entry.set("text", Value(shown->toStdString()));
    }
}

void appendControlParts(NativeHostView &view, const std::function<std::string(const QWidget *)> &keyOf,
                        List &widgets) {
    for (QWidget *list : view.window()->findChildren<QWidget *>()) {
        auto *owner = qobject_cast<QWidget *>(list->property("tovraListOf").value<QObject *>());
        if (!owner)
            continue;
        Object o;
        o.append("key", Value(keyOf(owner) + ":list"));
        QPoint p = list->mapTo(list->window(), QPoint(0, 0));
        o.append("frame", Value(List{Value(p.x()), Value(p.y()), Value(list->width()), Value(list->height())}));
        o.append("visible", Value(list->isVisible()));
        if (auto parsed = parseJSON(list->property("tovraOptions").toString().toStdString()))
            o.append("options", *parsed);
        else
            o.append("options", Value(List{}));
        widgets.push_back(Value(std::move(o)));
    }
}

} // namespace tovra::native::harness
