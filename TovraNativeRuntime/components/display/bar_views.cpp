// Progress and Meter: painted bars tinted by the value's band or the colour prop, re-tinted
// when the system colours change (AppearanceMonitor's accentGeneration).
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tovra::native {

namespace {

// A track with a filled part; indeterminate: a third of the track sweeping across.
class Bar : public QWidget {
public:
    explicit Bar(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setHeight(6);
    }
    void setHeight(int h) { setFixedHeight(h); }
    void set(double fraction, const QColor &tint) {
        if (fraction == fraction_ && tint == tint_)
            return;
        fraction_ = fraction;
        tint_ = tint;
        update();
    }
    void setIndeterminate(bool on) {
        if (on == bool(sweep_))
            return;
        if (on) {
            sweep_ = new QVariantAnimation(this);
            sweep_->setStartValue(0.0);
            sweep_->setEndValue(1.0);
            sweep_->setDuration(1500);
            sweep_->setLoopCount(-1);
            connect(sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
            sweep_->start();
        } else {
            delete sweep_;
            sweep_ = nullptr;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const double radius = r.height() / 2;
        QPainterPath track;
        track.addRoundedRect(r, radius, radius);
        QColor back = palette().color(QPalette::WindowText);
        back.setAlphaF(0.12);
        p.fillPath(track, back);
        QRectF filled = r;
        if (sweep_) {
            const double t = sweep_->currentValue().toDouble();
            filled = QRectF(r.left() + (r.width() * 1.33) * t - r.width() / 3, r.top(), r.width() / 3, r.height());
        } else {
            filled.setWidth(r.width() * fraction_);
        }
        if (filled.width() <= 0)
            return;
        QPainterPath part;
        part.addRoundedRect(filled, radius, radius);
        p.fillPath(part.intersected(track), tint_);
    }

private:
    double fraction_ = 0;
    QColor tint_;
    QVariantAnimation *sweep_ = nullptr;
};

int barHeight(std::string_view size) {
    if (size == "sm")
        return 4;
    if (size == "lg")
        return 10;
    return 6;
}

class BarView : public ComponentView {
public:
    explicit BarView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        auto *col = new QVBoxLayout(widget());
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto *row = new QWidget(widget());
        caption_ = new QHBoxLayout(row);
        caption_->setContentsMargins(0, 0, 0, 0);
        caption_->setSpacing(8);
        label_ = makePlainLabel(row);
        percent_ = makePlainLabel(row);
        markPart(percent_, "percent");
        for (QLabel *l : {label_, percent_}) {
            l->setFont(textFont(TextStyle::caption, l->font()));
            markForeground(l, toQColor(systemColorByName("secondaryLabelColor").value_or(DynamicColor{})));
        }
        caption_->addWidget(label_);
        caption_->addStretch(1);
        caption_->addWidget(percent_);
        captionRow_ = row;
        bar_ = new Bar(widget());
        col->addWidget(row);
        col->addWidget(bar_);
        // A change of the system colours (the accent) tints the bar afresh.
        colours_ = AppearanceMonitor::shared().changed.subscribe([this] { retint(); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        props_ = props;
        retint();
    }

protected:
    virtual double fraction() const = 0;
    virtual double rawValue() const = 0;
    virtual std::string colourText() const = 0;

    void retint() {
        const double f = fraction();
        const QColor tint = toQColor(badgeColor(bandColorToken(rawValue(), props_, colourText())));
        bar_->set(f, tint);
        widget()->setProperty("tovraFraction", f);
        widget()->setProperty("tovraFg", tint.name());
    }

    Object props_;
    QHBoxLayout *caption_;
    QWidget *captionRow_;
    QLabel *label_, *percent_;
    Bar *bar_;

private:
    Signal::Subscription colours_;
};

class ProgressView final : public BarView {
public:
    using BarView::BarView;
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        p_ = props::ProgressProps::decode(props);
        const bool captioned = p_.label && !p_.label->empty();
        captionRow_->setVisible(captioned);
        setPlainText(label_, p_.label.value_or(""));
        percent_->setVisible(!p_.indeterminate);
        setPlainText(percent_, std::to_string(progressPercent(fraction())) + "%");
        bar_->setHeight(barHeight(p_.size));
        bar_->setIndeterminate(p_.indeterminate);
        BarView::applyProps(props, changed);
    }

private:
    double fraction() const override { return p_.indeterminate ? 0 : progressFraction(p_.value, p_.max); }
    double rawValue() const override { return p_.value; }
    std::string colourText() const override { return p_.color; }
    props::ProgressProps p_;
};

class MeterView final : public BarView {
public:
    explicit MeterView(QWidget *parent) : BarView(parent) { percent_->hide(); }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        p_ = props::MeterProps::decode(props);
        captionRow_->setVisible(p_.label && !p_.label->empty());
        setPlainText(label_, p_.label.value_or(""));
        BarView::applyProps(props, changed);
    }

private:
    double fraction() const override { return meterFraction(p_.value, p_.min, p_.max); }
    double rawValue() const override { return p_.value; }
    std::string colourText() const override { return p_.color; }
    props::MeterProps p_;
};

} // namespace

void registerBarViews(DispatchTable &table) {
    table.registerFactory("Progress", factoryOf<ProgressView>());
    table.registerFactory("Meter", factoryOf<MeterView>());
}

} // namespace tovra::native
