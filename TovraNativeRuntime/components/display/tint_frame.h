// A painted box: a fill, an optional 1 px outline and rounded corners (a capsule when the
// radius is negative), under a box layout of its own. The tinted boxes of badges, tags,
// alerts, bars, skeletons and custom cards.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QBoxLayout;

namespace tovra::native {

class TintFrame : public QWidget {
public:
    explicit TintFrame(QWidget *parent, bool horizontal = true);
    QBoxLayout *box() const { return box_; }
    void setFill(const QColor &c);
    void setGradient(std::optional<QLinearGradient> g);
    void setOutline(std::optional<QColor> c);
    // Negative: half the height (a capsule).
    void setRadius(double r);
    const QColor &fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QBoxLayout *box_;
    QColor fill_ = Qt::transparent;
    std::optional<QLinearGradient> gradient_;
    std::optional<QColor> outline_;
    double radius_ = 0;
};

} // namespace tovra::native
