// The chrome that every form control is drawn with: the label-control-error column
// (FieldShell), the rounded surface with its focus and error outline (FieldSurface), the
// press feedback of buttons (PressFeedback) and the theme colours as Qt colours.
#pragma once

#include "TovraNativeRuntime/components/common/text_style.h"
#include "TovraNativeRuntime/components/controls/field_rules.h"

#include <QColor>
#include <QFrame>
#include <QWidget>

#include <string_view>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPainter;
class QVBoxLayout;
class QVariantAnimation;

namespace tovra::native {

// A theme token ("fg", "fg-muted", "surface", "surface-2", "border", "accent", "danger" ...)
// in the current appearance; the foreground colour for a name the theme lacks.
QColor tokenColor(std::string_view token);

class FieldSurface;
struct RenderContext;

// The column of a field: its label (only when non-empty), the control, its error (only when
// non-empty), 4 px apart, both texts in the caption style. The parts are "label" and "error".
class FieldShell : public QWidget {
    Q_OBJECT
public:
    explicit FieldShell(QWidget *parent);
    void setContent(QWidget *content);
    void setLabel(std::string_view text);
    void setError(std::string_view text);
    // The "label" prop when it or the case handed down changed, in that case.
    void applyLabel(const Object &props, const std::vector<std::string> &changed, const RenderContext &ctx);
    // The label as applyLabel sets it and the "error" prop when it changed; an error also
    // outlines the surface.
    void applyTexts(const Object &props, const std::vector<std::string> &changed, const RenderContext &ctx,
                    FieldSurface *surface);
    QLabel *label() const { return label_; }
    QLabel *error() const { return error_; }

private:
    QVBoxLayout *column_;
    QLabel *label_, *error_;
};

// The field's surface: a rounded rectangle of radius 6 filled with the surface colour and
// outlined in the danger colour with an error, else the accent colour while a widget inside
// holds the focus, else the border colour; 2 px wide while focused, else 1. Its row holds the
// control and its boxes with no spacing.
class FieldSurface : public QFrame {
    Q_OBJECT
public:
    explicit FieldSurface(QWidget *parent);
    QHBoxLayout *row() const { return row_; }
    void setError(bool on);
    // The focus of this widget (and of widgets put into the row) repaints the outline.
    void watchFocus(QWidget *w);
    // An outline that shows focus while the surface itself says so (an open list).
    void setForcedFocus(bool on);
    bool focused() const;
    bool error() const { return error_; }
    QColor outlineColor() const;
    int outlineWidth() const { return focused() ? 2 : 1; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    friend class FieldOutline;
    void paintOutline(QPainter &p) const;
    QHBoxLayout *row_;
    QWidget *outline_ = nullptr;
    bool error_ = false, forced_ = false;
};

// Paddings and font of a size: the editor inside a surface gets them.
void applyFieldMetrics(QWidget *editor, const FieldMetrics &m);
TextStyle textStyleOf(std::string_view name);

// While a button is held down its drawing is scaled to 0.96 about its centre at opacity
// 0.8, eased out over 0.12 s. Owned by the button; its paint event calls apply first.
class PressFeedback : public QObject {
public:
    explicit PressFeedback(QAbstractButton *button);
    // Scales and fades the painter for the current press state.
    void apply(QPainter &p) const;
    double scale() const { return 1.0 - 0.04 * progress_; }
    double opacity() const { return 1.0 - 0.2 * progress_; }

private:
    void animateTo(double target);
    QAbstractButton *button_;
    QVariantAnimation *anim_;
    double progress_ = 0; // 0 released, 1 fully pressed
};

} // namespace tovra::native
