// The one graphics effect a widget may carry (Qt allows one per widget), holding both parts
// of the style that need one: a soft black shadow of the widget's drawn shape, and the
// opacity of the whole. The shadow follows the shape as drawn, so rounded corners cast
// rounded shadows. `opacity` is a property so that overlays can animate it.
#pragma once

#include "TovraNativeRuntime/core/style.h"

#include <QGraphicsEffect>

#include <optional>

namespace tovra::native {

class StyleEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit StyleEffect(QObject *parent = nullptr);

    // A shadow whose radius is not above 0 draws nothing.
    void setShadow(std::optional<ShadowMetrics> shadow);
    const std::optional<ShadowMetrics> &shadow() const { return shadow_; }
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // Neither a shadow nor any transparency: the effect draws its widget unchanged.
    bool isIdentity() const { return !shadow_ && opacity_ >= 1; }

    QRectF boundingRectFor(const QRectF &rect) const override;

    // The effect of w, made when it has none (another kind of effect is replaced).
    static StyleEffect *of(QWidget *w);

protected:
    void draw(QPainter *painter) override;

private:
    std::optional<ShadowMetrics> shadow_;
    qreal opacity_ = 1;
};

} // namespace tovra::native
