#include "Tovra/AppSettingsSheet/settings_rows_qt.h"

#include "Tovra/AppSettingsSheet/field_values.h"
#include "Tovra/AppSettingsSheet/oauth_row_qt.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/l10n.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace tovra::host {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

QString name(const FormField &f) { return q(f.objectName()); }

class SwitchRow final : public SettingsRow {
public:
    SwitchRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent) : SettingsRow(std::move(form), std::move(f), parent) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(labelStack(), 1);
        box_ = new QCheckBox(this);
        box_->setObjectName(name(field_));
        box_->setAccessibleName(q(field_.field.labelText()));
        h->addWidget(box_, 0, Qt::AlignVCenter);
        static_cast<QVBoxLayout *>(layout())->insertLayout(0, h);
        connect(box_, &QCheckBox::toggled, this, [this](bool on) { form_->set(field_.ref(), on ? "true" : "false"); });
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        QSignalBlocker b(box_);
        box_->setChecked(switchOn(form_->value(field_.ref())));
    }

private:
    QCheckBox *box_;
};

class PickerRow final : public SettingsRow {
public:
    PickerRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent) : SettingsRow(std::move(form), std::move(f), parent) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(labelStack(), 1);
        combo_ = new QComboBox(this);
        combo_->setObjectName(name(field_));
        if (field_.field.options)
            for (const SettingsField::Opt &o : *field_.field.options)
                combo_->addItem(q(o.label ? o.label->s : o.value), q(o.value));
        h->addWidget(combo_, 0, Qt::AlignVCenter);
        static_cast<QVBoxLayout *>(layout())->insertLayout(0, h);
        connect(combo_, &QComboBox::activated, this,
                [this](int i) { form_->set(field_.ref(), combo_->itemData(i).toString().toStdString()); });
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        QSignalBlocker b(combo_);
        auto v = form_->value(field_.ref());
        combo_->setCurrentIndex(v ? combo_->findData(q(*v)) : -1);
    }

private:
    QComboBox *combo_;
};

// The colour well: opens the colour dialog (no opacity) as a sheet of its window; a fill
// takes "#rrggbb" as a pick would.
class ColorWell final : public QToolButton, public ReachFillable {
public:
    std::function<void(const QColor &)> picked;
    QColor colour;
    explicit ColorWell(QWidget *parent) : QToolButton(parent) {
        setFixedSize(44, 24);
        connect(this, &QToolButton::clicked, this, [this] {
            auto *d = new QColorDialog(colour, window());
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->setOption(QColorDialog::ShowAlphaChannel, false);
            d->setObjectName(objectName() + ".dialog");
            QPointer<ColorWell> self(this);
            connect(d, &QColorDialog::colorSelected, d, [self](const QColor &c) {
                if (self && self->picked)
                    self->picked(c);
            });
            d->open();
        });
    }
    bool reachFill(const QString &value) override {
        auto c = colorFromHex(value.toStdString());
        if (!c || !picked)
            return false;
        picked(QColor(c->r, c->g, c->b));
        return true;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
};

class ColorRow final : public SettingsRow {
public:
    ColorRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent) : SettingsRow(std::move(form), std::move(f), parent) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(labelStack(), 1);
        reset_ = new QToolButton(this);
        reset_->setObjectName(name(field_) + ".reset");
        reset_->setAutoRaise(true);
        reset_->setIcon(icons::iconFor("arrow.counterclockwise", palette().color(QPalette::Text)));
        reset_->setToolTip(hostText("Reset to default"));
        well_ = new ColorWell(this);
        well_->setObjectName(name(field_));
        well_->setAccessibleName(q(field_.field.labelText()));
        auto *controls = new QHBoxLayout;
        controls->setSpacing(8);
        controls->addWidget(reset_);
        controls->addWidget(well_);
        h->addLayout(controls);
        static_cast<QVBoxLayout *>(layout())->insertLayout(0, h);
        well_->picked = [this](const QColor &c) {
            QColor s = c.toRgb();
            form_->set(field_.ref(), hexFromColor(s.redF(), s.greenF(), s.blueF()));
        };
        connect(reset_, &QToolButton::clicked, this,
                [this] { form_->set(field_.ref(), field_.field.defaultValue.value_or("")); });
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        auto current = form_->value(field_.ref());
        std::string shown = current ? *current : field_.field.defaultValue.value_or(std::string(kFallbackColor));
        auto c = colorFromHex(shown);
        well_->colour = c ? QColor(c->r, c->g, c->b) : palette().color(QPalette::Highlight);
        well_->update();
        reset_->setVisible(current.value_or("") != field_.field.defaultValue.value_or(""));
    }

private:
    QToolButton *reset_;
    ColorWell *well_;
};

// Positions are whole steps: position p stands for p × step.
class StepSlider final : public QSlider, public ReachFillable {
public:
    std::function<void(double)> moved;
    double step = 1;
    explicit StepSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}
    bool reachFill(const QString &value) override {
        bool ok = false;
        double v = value.toDouble(&ok);
        if (!ok || !moved)
            return false;
        moved(v);
        return true;
    }
};

class SliderRow final : public SettingsRow {
public:
    SliderRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent)
        : SettingsRow(std::move(form), std::move(f), parent), range_(sliderRange(field_.field)) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(labelStack(), 1);
        slider_ = new StepSlider(this);
        slider_->setObjectName(name(field_));
        slider_->setMinimumWidth(120);
        slider_->step = range_.step;
        // The whole steps inside the range; positions stay well inside an int.
        auto steps = [this](double v) { return std::clamp(v / range_.step, double(INT_MIN / 2), double(INT_MAX / 2)); };
        int lo = int(std::ceil(steps(range_.min) - 1e-9));
        int hi = int(std::floor(steps(range_.max) + 1e-9));
        slider_->setRange(lo, std::max(lo, hi));
        value_ = plainLabel({}, this);
        QFont small = value_->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        small.setStyleHint(QFont::Monospace);
        value_->setFont(small);
        value_->setMinimumWidth(30);
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value_->setForegroundRole(QPalette::PlaceholderText);
        auto *controls = new QHBoxLayout;
        controls->setSpacing(10);
        controls->addWidget(slider_);
        controls->addWidget(value_);
        h->addLayout(controls);
        static_cast<QVBoxLayout *>(layout())->insertLayout(0, h);
        slider_->moved = [this](double v) { form_->set(field_.ref(), sliderText(v, range_)); };
        connect(slider_, &QSlider::valueChanged, this, [this](int p) { slider_->moved(p * range_.step); });
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        double v = sliderNumber(form_->value(field_.ref()), field_.field.defaultValue, range_);
        QSignalBlocker b(slider_);
        slider_->setValue(int(std::clamp(std::round(v / range_.step), double(INT_MIN / 2), double(INT_MAX / 2))));
        value_->setText(q(sliderText(v, range_)));
    }

private:
    SliderRange range_;
    StepSlider *slider_;
    QLabel *value_;
};

// A multi-line input that grows from 3 to 12 lines; Ctrl+Return submits.
class AreaEdit final : public QPlainTextEdit {
public:
    std::function<void()> submitted;
    explicit AreaEdit(QWidget *parent) : QPlainTextEdit(parent) {
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { fit(); });
        fit();
    }
    void fit() {
        int lines = std::clamp(document()->lineCount(), 3, 12);
        int h = fontMetrics().lineSpacing() * lines + int(document()->documentMargin() * 2) + frameWidth() * 2 + 4;
        setFixedHeight(h);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier)) {
            if (submitted)
                submitted();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

class AreaRow final : public SettingsRow {
public:
    AreaRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent) : SettingsRow(std::move(form), std::move(f), parent) {
        auto *v = static_cast<QVBoxLayout *>(layout());
        v->insertWidget(0, labelStack());
        edit_ = new AreaEdit(this);
        edit_->setObjectName(name(field_));
        edit_->setAccessibleName(q(field_.field.labelText()));
        if (field_.field.placeholder && !field_.field.placeholder->empty())
            edit_->setPlaceholderText(q(*field_.field.placeholder));
        v->insertWidget(1, edit_);
        connect(edit_, &QPlainTextEdit::textChanged, this,
                [this] { form_->edit(field_.ref(), edit_->toPlainText().toStdString()); });
        edit_->submitted = [this] { form_->apply(field_.ref()); };
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        QString want = q(form_->value(field_.ref()).value_or(""));
        if (edit_->toPlainText() != want) {
            QSignalBlocker b(edit_);
            edit_->setPlainText(want);
            edit_->fit();
        }
    }

private:
    AreaEdit *edit_;
};

// Return submits the field alone: it does not also press the sheet's default button.
class SubmitLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *e) override {
        QLineEdit::keyPressEvent(e);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            e->accept();
    }
};

class TextRow final : public SettingsRow {
public:
    TextRow(std::shared_ptr<SettingsForm> form, FormField f, QWidget *parent, bool secret)
        : SettingsRow(std::move(form), std::move(f), parent), secret_(secret) {
        auto *v = static_cast<QVBoxLayout *>(layout());
        v->insertWidget(0, labelStack());
        edit_ = new SubmitLineEdit(this);
        edit_->setObjectName(name(field_));
        // The accessible name is the label: a secret's text never reaches assistive tools.
        edit_->setAccessibleName(q(field_.field.labelText()));
        if (secret_)
            edit_->setEchoMode(QLineEdit::Password);
        v->insertWidget(1, edit_);
        connect(edit_, &QLineEdit::textChanged, this,
                [this](const QString &t) { form_->edit(field_.ref(), t.toStdString()); });
        connect(edit_, &QLineEdit::returnPressed, this, [this] { form_->apply(field_.ref()); });
        refresh();
    }
    void refresh() override {
        SettingsRow::refresh();
        QString want = q(form_->value(field_.ref()).value_or(""));
        if (edit_->text() != want) {
            QSignalBlocker b(edit_);
            edit_->setText(want);
        }
        const auto &ph = field_.field.placeholder;
        if (secret_ && form_->secretSet(field_.ref()))
            edit_->setPlaceholderText(hostText("•••••••• (set — leave blank to keep)"));
        else
            edit_->setPlaceholderText(ph && (secret_ || !ph->empty()) ? q(*ph) : QString());
    }

private:
    bool secret_;
    QLineEdit *edit_;
};

} // namespace

QString hostText(const char *key) { return q(L10n::t(key)); }

SettingsRow::SettingsRow(std::shared_ptr<SettingsForm> form, FormField field, QWidget *parent)
    : QWidget(parent), form_(std::move(form)), field_(std::move(field)) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(6);
}

QWidget *SettingsRow::labelStack() {
    // The tovra's texts are plain characters in the host's rows.
    QLabel *label = plainLabel(q(field_.field.labelText()), this);
    // A long label wraps within the sheet's width rather than push the row's control out of it.
    label->setWordWrap(true);
    if (!field_.field.help || field_.field.help->s.empty())
        return label;
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    label->setParent(w);
    v->addWidget(label);
    QLabel *help = plainLabel(q(field_.field.help->s), w);
    help->setWordWrap(true);
    QFont f = help->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    help->setFont(f);
    help->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(help);
    return w;
}

void SettingsRow::refresh() {
    setEnabled(!form_->isDisabled(field_));
    std::string m = form_->message(field_.ref());
    // The message line is made the first time there is one to show.
    if (message_ == nullptr && m.empty())
        return;
    if (message_ == nullptr) {
        message_ = plainLabel({}, this);
        message_->setObjectName(name(field_) + ".message");
        message_->setWordWrap(true);
        QPalette p = message_->palette();
        p.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x30));
        message_->setPalette(p);
        layout()->addWidget(message_);
    }
    message_->setText(q(m));
    message_->setVisible(!m.empty());
}

SettingsRow *makeSettingsRow(const std::shared_ptr<SettingsForm> &form, const FormField &field, QWidget *parent,
                             std::function<void()> onOAuthStatusChange) {
    const std::string &type = field.field.typeOrText();
    if (type == "bool")
        return new SwitchRow(form, field, parent);
    if (type == "select")
        return new PickerRow(form, field, parent);
    if (type == "color")
        return new ColorRow(form, field, parent);
    if (type == "slider")
        return new SliderRow(form, field, parent);
    if (type == "oauth")
        return new OAuthFieldRow(form, field, {std::move(onOAuthStatusChange)}, parent);
    if (type == "textarea")
        return new AreaRow(form, field, parent);
    return new TextRow(form, field, parent, type == "secret");
}

} // namespace tovra::host
