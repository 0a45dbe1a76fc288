// NumberField (a line edit read with the user's locale, and stepper buttons), DatePicker (a
// date, date-and-time or time editor over a stored text in local time) and Slider (a slider
// over integer ticks). Each reads its stored value at every pass and writes numbers clamped,
// snapped or formatted as its rules say.
#include "TovraNativeRuntime/components/controls/value_fields.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/props.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tovra::native {

std::optional<double> readLocaleNumber(const QString &text, const QLocale &locale) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    double x = locale.toDouble(t, &ok);
    if (!ok)
        x = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return x;
}

QString localeNumberText(double x, const QLocale &locale) {
    QLocale l = locale;
    // Digits as stored: no group separators that would not read back the same everywhere.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(x, 'g', QLocale::FloatingPointShortest);
}

std::optional<QDateTime> parseStoredDate(const std::optional<Value> &stored, std::string_view mode) {
    if (!stored || !stored->isString() || stored->asString().empty())
        return std::nullopt;
    QString text = QString::fromStdString(stored->asString());
    DateMode m = dateMode(mode);
    QString pattern = QString::fromUtf8(m.pattern.data(), qsizetype(m.pattern.size()));
    switch (m.kind) {
    case DateMode::Kind::Date: {
        QDate d = QDate::fromString(text, pattern);
        if (!d.isValid())
            return std::nullopt;
        return QDateTime(d, QTime(0, 0));
    }
    case DateMode::Kind::DateTime: {
        QDateTime dt = QDateTime::fromString(text, pattern);
        if (!dt.isValid())
            return std::nullopt;
        dt.setTimeSpec(Qt::LocalTime);
        return dt;
    }
    case DateMode::Kind::Time: {
        QTime t = QTime::fromString(text, pattern);
        if (!t.isValid())
            return std::nullopt;
        return QDateTime(QDate::currentDate(), t);
    }
    }
    return std::nullopt;
}

QString storedDateText(const QDateTime &dt, std::string_view mode) {
    DateMode m = dateMode(mode);
    return dt.toString(QString::fromUtf8(m.pattern.data(), qsizetype(m.pattern.size())));
}

namespace {

std::string textProp(const Object &props, std::string_view name) {
    auto t = textOf(props, name);
    return t ? std::string(*t) : std::string();
}

void writeNumber(const RenderContext &ctx, const std::optional<std::string> &path, std::optional<double> x) {
    if (path && ctx.scope && x)
        ctx.scope->set(*path, jsonNumber(*x));
}

class NumberFieldView final : public WidgetView<FieldShell> {
public:
    explicit NumberFieldView(QWidget *parent) : WidgetView(parent) {
        row_ = new QWidget(w());
        auto *h = new QHBoxLayout(row_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        surface_ = new FieldSurface(row_);
        edit_ = new QLineEdit(surface_);
        edit_->setFrame(false);
        QPalette p = edit_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        edit_->setPalette(p);
        applyFieldMetrics(edit_, FieldMetrics{11, 7, "callout"});
        edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        surface_->row()->addWidget(edit_);
        surface_->watchFocus(edit_);
        h->addWidget(surface_, 1);
        auto *steps = new QVBoxLayout();
        steps->setSpacing(0);
        up_ = new QToolButton(row_);
        down_ = new QToolButton(row_);
        for (auto [b, arrow, part] : {std::tuple{up_, Qt::UpArrow, "up"}, {down_, Qt::DownArrow, "down"}}) {
            b->setArrowType(arrow);
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedSize(22, 16);
            markPart(b, part);
            steps->addWidget(b);
        }
        h->addLayout(steps);
        w()->setContent(row_);
        w()->setFocusProxy(edit_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(edit_));

        QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this] { editing_ = true; });
        QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] { commit(); });
        QObject::connect(up_, &QToolButton::clicked, up_, [this] { stepBy(1); });
        QObject::connect(down_, &QToolButton::clicked, down_, [this] { stepBy(-1); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyLabel(props, changed, context());
        auto p = props::NumberFieldProps::decode(props);
        lo_ = p.min;
        hi_ = p.max;
        step_ = p.step;
        edit_->setPlaceholderText(QString::fromStdString(p.placeholder.value_or("0")));
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        shown_ = path_ && context().state ? toNumber(valueAt(*context().state, path_)) : 0.0;
        w()->setProperty("tovraValue", QString::fromStdString(stringify(Value(shown_))));
        // Text being typed stays until it is committed.
        if (!editing_)
            showStored();
        if (row_->isEnabled() != path_.has_value())
            row_->setEnabled(path_.has_value());
    }

private:
    void showStored() {
        QString text = localeNumberText(shown_, QLocale());
        if (edit_->text() != text)
            edit_->setText(text);
    }

    void commit() {
        if (!editing_)
            return;
        editing_ = false;
        if (auto x = readLocaleNumber(edit_->text(), QLocale()))
            writeNumber(context(), path_, numberFieldWrite(*x, lo_, hi_));
        // What was not written (unreadable, not finite) gives way to the stored value again.
        if (path_ && context().scope)
            shown_ = toNumber(valueAt(Value(context().scope->stateTree()), path_));
        showStored();
    }

    void stepBy(int direction) {
        commit();
        writeNumber(context(), path_, numberFieldWrite(shown_ + direction * step_, lo_, hi_));
    }

    QWidget *row_;
    FieldSurface *surface_;
    QLineEdit *edit_;
    QToolButton *up_, *down_;
    std::optional<std::string> path_;
    std::optional<double> lo_, hi_;
    double step_ = 1, shown_ = 0;
    bool editing_ = false;
};

class DatePickerView final : public WidgetView<FieldShell> {
public:
    explicit DatePickerView(QWidget *parent) : WidgetView(parent) {}

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyLabel(props, changed, context());
        if (changedIn(changed, "mode") || !editor_) {
            mode_ = textProp(props, "mode");
            w()->setProperty("tovraMode", QString::fromStdString(mode_));
            makeEditor(dateMode(mode_).kind);
        }
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        std::optional<Value> stored = path_ && context().state ? valueAt(*context().state, path_) : std::nullopt;
        seed(stored);
        std::string key = stored ? toJSON(*stored) : std::string();
        if (!applied_ || key != appliedKey_) {
            applied_ = true;
            appliedKey_ = key;
            // The editor's own edit comes back as the text it wrote: leave its cursor alone.
            QDateTime target = parseStoredDate(stored, mode_).value_or(QDateTime::currentDateTime());
            if (editor_->dateTime() != target) {
                QSignalBlocker block(editor_);
                editor_->setDateTime(target);
            }
        }
        w()->setProperty("tovraValue", editor_->text());
        if (editor_->isEnabled() != path_.has_value())
            editor_->setEnabled(path_.has_value());
    }

private:
    void makeEditor(DateMode::Kind kind) {
        if (editor_ && kind_ == kind)
            return;
        delete editor_;
        kind_ = kind;
        switch (kind) {
        case DateMode::Kind::Date:
            editor_ = new QDateEdit(w());
            editor_->setDisplayFormat("yyyy-MM-dd");
            editor_->setCalendarPopup(true);
            break;
        case DateMode::Kind::DateTime:
            editor_ = new QDateTimeEdit(w());
            editor_->setDisplayFormat("yyyy-MM-dd HH:mm");
            editor_->setCalendarPopup(true);
            break;
        case DateMode::Kind::Time:
            editor_ = new QTimeEdit(w());
            editor_->setDisplayFormat("HH:mm");
            break;
        }
        editor_->setTimeSpec(Qt::LocalTime);
        editor_->setFont(textFont(TextStyle::callout, editor_->font()));
        editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w()->setContent(editor_);
        w()->setFocusProxy(editor_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(editor_));
        applied_ = false;
        QObject::connect(editor_, &QDateTimeEdit::dateTimeChanged, editor_, [this](const QDateTime &dt) {
            if (path_ && context().scope)
                context().scope->set(*path_, Value(storedDateText(dt, mode_).toStdString()));
        });
    }

    // Mode "date" stores today over a path without a text, once its writes reach the core:
    // a seed written before that would be replaced by the core's snapshot.
    void seed(const std::optional<Value> &stored) {
        if (seeded_ || !path_ || !context().scope || !dateMode(mode_).seeds)
            return;
        if (!context().scope->writeReachesItsStore(*path_))
            return;
        seeded_ = true;
        if (stored && stored->isString() && !stored->asString().empty())
            return;
        context().scope->set(*path_, Value(QDate::currentDate().toString("yyyy-MM-dd").toStdString()));
    }

    QDateTimeEdit *editor_ = nullptr;
    DateMode::Kind kind_ = DateMode::Kind::Date;
    std::optional<std::string> path_;
    std::string mode_, appliedKey_;
    bool applied_ = false, seeded_ = false;
};

class SliderView final : public WidgetView<QWidget> {
public:
    explicit SliderView(QWidget *parent) : WidgetView(parent) {
        auto *column = new QVBoxLayout(w());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        line_ = new QWidget(w());
        auto *h = new QHBoxLayout(line_);
        h->setContentsMargins(0, 0, 0, 0);
        label_ = makePlainLabel(line_);
        label_->setFont(textFont(TextStyle::caption, label_->font()));
        markForeground(label_, tokenColor("fg-muted"));
        markPart(label_, "label");
        value_ = makePlainLabel(line_);
        value_->setFont(textFont(TextStyle::caption, value_->font(), true));
        markForeground(value_, tokenColor("fg-muted"));
        markPart(value_, "value");
        h->addWidget(label_);
        h->addStretch(1);
        h->addWidget(value_);
        slider_ = new QSlider(Qt::Horizontal, w());
        QPalette p = slider_->palette();
        p.setColor(QPalette::Highlight, tokenColor("accent"));
        slider_->setPalette(p);
        column->addWidget(line_);
        column->addWidget(slider_);
        w()->setFocusProxy(slider_);
        QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int tick) {
            if (!applying_)
                writeNumber(context(), path_, track_.write(track_.valueOf(tick)));
        });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        auto p = props::SliderProps::decode(props);
        track_ = SliderTrack::make(p.min, p.max, p.step);
        showValue_ = p.showValue;
        setPlainText(label_, p.label.value_or(""));
        label_->setVisible(!label_->text().isEmpty());
        applying_ = true;
        slider_->setRange(0, track_.ticks);
        applying_ = false;
        // Where a value lies on the track, for automation that moves the slider to a value.
        w()->setProperty("tovraTrackMin", track_.min);
        w()->setProperty("tovraTrackTick", track_.tick);
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        double shown = path_ && context().state ? toNumber(valueAt(*context().state, path_)) : track_.min;
        int tick = track_.tickOf(shown);
        if (slider_->value() != tick) {
            applying_ = true;
            slider_->setValue(tick);
            applying_ = false;
        }
        std::string text = stringify(Value(shown));
        setPlainText(value_, showValue_ ? text : std::string());
        value_->setVisible(showValue_);
        line_->setVisible(showValue_ || !label_->text().isEmpty());
        w()->setProperty("tovraValue", QString::fromStdString(text));
        if (slider_->isEnabled() != path_.has_value())
            slider_->setEnabled(path_.has_value());
    }

    QSlider *slider() const { return slider_; }

private:
    QWidget *line_;
    QLabel *label_, *value_;
    QSlider *slider_;
    SliderTrack track_;
    std::optional<std::string> path_;
    bool showValue_ = false, applying_ = false;
};

} // namespace

void registerValueFields(DispatchTable &table) {
    table.registerFactory("NumberField", factoryOf<NumberFieldView>());
    table.registerFactory("DatePicker", factoryOf<DatePickerView>());
    table.registerFactory("Slider", factoryOf<SliderView>());
}

} // namespace tovra::native
