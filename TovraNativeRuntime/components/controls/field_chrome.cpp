#include "TovraNativeRuntime/components/controls/field_chrome.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tovra::native {

QColor tokenColor(std::string_view token) {
    auto c = TvTheme::token(token);
    if (!c)
        c = TvTheme::token("fg");
    Rgba v = c->resolve(currentAppearance());
    return QColor::fromRgbF(float(v.r), float(v.g), float(v.b), float(v.a));
}

TextStyle textStyleOf(std::string_view name) { return textStyleNamed(name).value_or(TextStyle::callout); }

// ---- shell ----

FieldShell::FieldShell(QWidget *parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    label_ = makePlainLabel(this);
    error_ = makePlainLabel(this);
    for (auto [l, token, part] : {std::tuple{label_, "fg-muted", "label"}, {error_, "danger", "error"}}) {
        l->setFont(textFont(TextStyle::caption, l->font()));
        markForeground(l, tokenColor(token));
        markPart(l, part);
        l->setWordWrap(true);
        l->hide();
    }
    column_->addWidget(label_);
    column_->addWidget(error_);
}

void FieldShell::setContent(QWidget *content) { column_->insertWidget(1, content); }

void FieldShell::setLabel(std::string_view text) {
    setPlainText(label_, text);
    label_->setVisible(!text.empty());
}

void FieldShell::setError(std::string_view text) {
    setPlainText(error_, text);
    error_->setVisible(!text.empty());
}

void FieldShell::applyLabel(const Object &props, const std::vector<std::string> &changed, const RenderContext &ctx) {
    if (changedIn(changed, "label") || changedIn(changed, kInheritedTextChanged))
        setLabel(inheritedCase(ctx, textOf(props, "label").value_or("")));
}

void FieldShell::applyTexts(const Object &props, const std::vector<std::string> &changed, const RenderContext &ctx,
                            FieldSurface *surface) {
    applyLabel(props, changed, ctx);
    if (changedIn(changed, "error")) {
        std::string_view error = textOf(props, "error").value_or("");
        setError(error);
        if (surface)
            surface->setError(!error.empty());
    }
}

// ---- surface ----

// The outline is drawn by a child above the surface's other children, so that it lies over
// the prefix and suffix boxes.
class FieldOutline final : public QWidget {
public:
    explicit FieldOutline(FieldSurface *surface) : QWidget(surface), surface_(surface) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        surface_->paintOutline(p);
    }

private:
    FieldSurface *surface_;
};

FieldSurface::FieldSurface(QWidget *parent) : QFrame(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    outline_ = new FieldOutline(this);
}

void FieldSurface::resizeEvent(QResizeEvent *e) {
    QFrame::resizeEvent(e);
    outline_->setGeometry(rect());
    outline_->raise();
}

bool FieldSurface::event(QEvent *e) {
    if (outline_ && (e->type() == QEvent::ChildAdded || e->type() == QEvent::LayoutRequest))
        outline_->raise();
    return QFrame::event(e);
}

void FieldSurface::setError(bool on) {
    if (error_ != on) {
        error_ = on;
        outline_->update();
    }
}

void FieldSurface::setForcedFocus(bool on) {
    if (forced_ != on) {
        forced_ = on;
        outline_->update();
    }
}

void FieldSurface::watchFocus(QWidget *w) { w->installEventFilter(this); }

bool FieldSurface::focused() const {
    if (forced_)
        return true;
    QWidget *f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

QColor FieldSurface::outlineColor() const {
    if (error_)
        return tokenColor("danger");
    return focused() ? tokenColor("accent") : tokenColor("border");
}

bool FieldSurface::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
        outline_->update();
    return QFrame::eventFilter(o, e);
}

void FieldSurface::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, tokenColor("surface"));
}

void FieldSurface::paintOutline(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    int w = outlineWidth();
    // The stroke is centred on the edge of the rounded rectangle.
    QRectF r = QRectF(rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.setPen(QPen(outlineColor(), w));
    p.drawPath(path);
}

void applyFieldMetrics(QWidget *editor, const FieldMetrics &m) {
    editor->setContentsMargins(m.hPad, m.vPad, m.hPad, m.vPad);
    QFont f = textFont(textStyleOf(m.font), editor->font());
    if (f != editor->font())
        editor->setFont(f);
}

// ---- press feedback ----

PressFeedback::PressFeedback(QAbstractButton *button) : QObject(button), button_(button) {
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(120);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        progress_ = v.toDouble();
        button_->update();
    });
    connect(button, &QAbstractButton::pressed, this, [this] { animateTo(1); });
    connect(button, &QAbstractButton::released, this, [this] { animateTo(0); });
}

void PressFeedback::animateTo(double target) {
    anim_->stop();
    anim_->setStartValue(progress_);
    anim_->setEndValue(target);
    anim_->start();
}

void PressFeedback::apply(QPainter &p) const {
    if (progress_ <= 0)
        return;
    QPointF c = QRectF(button_->rect()).center();
    p.translate(c);
    p.scale(scale(), scale());
    p.translate(-c);
    p.setOpacity(p.opacity() * opacity());
}

} // namespace tovra::native
