// Checkbox (a check box) and Switch (a painted switch): one Boolean at the state path, shown
// as truthy() of the stored value and written as true or false on every toggle.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/core/props.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

namespace tovra::native {

namespace {

// A switch: a pill track in the accent colour while on, a white knob, the label after it.
class SwitchWidget final : public QAbstractButton {
public:
    explicit SwitchWidget(QWidget *parent) : QAbstractButton(parent) {
        setCheckable(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        QFontMetrics fm(font());
        int textW = text().isEmpty() ? 0 : 8 + fm.horizontalAdvance(text());
        return QSize(kTrackW + textW, std::max(kTrackH, fm.height()));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        QRectF track(0, (height() - kTrackH) / 2.0, kTrackW, kTrackH);
        QPainterPath path;
        path.addRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);
        p.fillPath(path, isChecked() ? tokenColor("accent") : tokenColor("surface-2"));
        p.setPen(QPen(tokenColor("border"), 1));
        p.drawPath(path);
        double d = kTrackH - 4;
        double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, track.top() + 2, d, d));
        if (!text().isEmpty()) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QRect(kTrackW + 8, 0, width() - kTrackW - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       text());
        }
    }

private:
    static constexpr int kTrackW = 38, kTrackH = 22;
};

template <class W> class ToggleView final : public WidgetView<W> {
public:
    explicit ToggleView(QWidget *parent) : WidgetView<W>(parent) {
        W *b = this->w();
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setFont(textFont(TextStyle::callout, b->font()));
        markForeground(b, tokenColor("fg"));
        QPalette pal = b->palette();
        pal.setColor(QPalette::Highlight, tokenColor("accent"));
        b->setPalette(pal);
        QObject::connect(b, &QAbstractButton::clicked, b, [this](bool on) {
            boolBinding(this->context().scope, path_, false).set(on);
        });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        if (changedIn(changed, "checked"))
            checked_ = props::CheckboxProps::decode(props).checked;
        if (changedIn(changed, "label")) {
            auto l = textOf(props, "label");
            // Mnemonics would eat an ampersand of the label.
            QString text = l ? QString::fromUtf8(l->data(), qsizetype(l->size())) : QString();
            this->w()->setText(text.replace("&", "&&"));
            this->w()->adjustSize();
        }
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        W *b = this->w();
        bool on = this->context().state ? boolBinding(this->context().scope, path_, checked_).get(*this->context().state)
                                        : checked_;
        if (b->isChecked() != on) {
            QSignalBlocker block(b);
            b->setChecked(on);
        }
        if (b->isEnabled() != path_.has_value())
            b->setEnabled(path_.has_value());
    }

private:
    std::optional<std::string> path_;
    bool checked_ = false;
};

} // namespace

void registerToggles(DispatchTable &table) {
    table.registerFactory("Checkbox", factoryOf<ToggleView<QCheckBox>>());
    table.registerFactory("Switch", factoryOf<ToggleView<SwitchWidget>>());
}

} // namespace tovra::native
