#include "Tovra/StoreView/store_widgets_qt.h"

#include "Tovra/Shell/l10n.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tovra::store {

namespace {

class Spinner : public QWidget {
public:
    Spinner(QWidget *parent, int size) : QWidget(parent) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { timer_.start(); }
    void hideEvent(QHideEvent *) override { timer_.stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(toneColour(this, Tone::secondary), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(rect().adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// A widget painting a rounded rectangle in a tone behind its children.
class Tinted : public QWidget {
public:
    Tinted(QWidget *parent, double alpha, int radius) : QWidget(parent), alpha_(alpha), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(toneColour(this, Tone::secondary, alpha_));
        int r = radius_ < 0 ? height() / 2 : radius_;
        p.drawRoundedRect(rect(), r, r);
    }

private:
    double alpha_;
    int radius_;
};

} // namespace

QString storeText(std::string_view key) { return QString::fromStdString(host::L10n::t(key)); }

QString storeText(std::string_view key, const QString &arg) {
    QString format = storeText(key);
    if (format.contains(QStringLiteral("%@")))
        return format.replace(QStringLiteral("%@"), arg);
    if (format.contains(QStringLiteral("%lld")))
        return format.replace(QStringLiteral("%lld"), arg);
    return format;
}

QFont fontFor(FontRole role) {
    QFont f = QApplication::font();
    double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (role) {
    case FontRole::largeTitle: f.setPointSizeF(base * 2.0); f.setBold(true); break;
    case FontRole::title: f.setPointSizeF(base * 1.5); break;
    case FontRole::headline: f.setBold(true); break;
    case FontRole::body: break;
    case FontRole::callout: f.setPointSizeF(base * 0.95); break;
    case FontRole::caption: f.setPointSizeF(base * 0.85); break;
    case FontRole::caption2: f.setPointSizeF(base * 0.8); break;
    }
    return f;
}

QColor toneColour(const QWidget *w, Tone tone, double alpha) {
    const QPalette &pal = w ? w->palette() : QApplication::palette();
    QColor c = tone == Tone::link ? pal.color(QPalette::Link) : pal.color(QPalette::WindowText);
    double a = tone == Tone::secondary ? 0.62 : tone == Tone::tertiary ? 0.42 : 1.0;
    c.setAlphaF(a * alpha);
    return c;
}

bool isDarkAppearance(const QWidget *w) {
    const QPalette &pal = w ? w->palette() : QApplication::palette();
    return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

QLabel *textLabel(const QString &text, FontRole role, Tone tone, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(fontFor(role));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, toneColour(parent, tone));
    l->setPalette(pal);
    return l;
}

QWidget *chip(const QString &text, FontRole role, double backgroundAlpha, int padX, int padY, std::string_view symbol,
              QWidget *parent) {
    auto *c = new Tinted(parent, backgroundAlpha, -1);
    auto *row = new QHBoxLayout(c);
    row->setContentsMargins(padX, padY, padX, padY);
    row->setSpacing(4);
    if (!symbol.empty())
        row->addWidget(symbolLabel(symbol, QFontMetrics(fontFor(role)).height(), Tone::secondary, 1.0, c));
    row->addWidget(textLabel(text, role, Tone::secondary, c));
    c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return c;
}

QLabel *symbolLabel(std::string_view symbol, int size, Tone tone, double alpha, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(icons::iconPixmap(QString::fromUtf8(symbol.data(), static_cast<int>(symbol.size())), size,
                                   toneColour(parent, tone, alpha)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QWidget *iconTile(int radius, int symbolSize, QWidget *parent) {
    auto *tile = new Tinted(parent, 0.12, radius);
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbolLabel("square.grid.2x2", symbolSize, Tone::secondary, 1.0, tile));
    return tile;
}

QWidget *pictureTile(std::string_view symbol, int symbolSize, bool withSpinner, QWidget *parent) {
    auto *tile = new Tinted(parent, 0.08, 12);
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    if (withSpinner)
        layout->addWidget(spinner(tile, 24), 0, Qt::AlignCenter);
    else
        layout->addWidget(symbolLabel(symbol, symbolSize, Tone::secondary, 1.0, tile));
    return tile;
}

QWidget *spinner(QWidget *parent, int size) { return new Spinner(parent, size); }

} // namespace tovra::store
