#include "TovraNativeRuntime/widgets/text_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace tovra::native {

namespace {

// Far wider than any screen: a line laid out at it is never wrapped.
constexpr int kUnbounded = 1 << 20;

// The label's own line breaks as the text layout reads them.
QString withLineSeparators(QString t) {
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return t;
}

} // namespace

TextLabel::TextLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TextLabel::setFormats(QList<QTextLayout::FormatRange> formats) {
    formats_ = std::move(formats);
    // New formats can measure otherwise with the same text.
    heights_.clear();
    hint_.reset();
    minHint_.reset();
    updateGeometry();
    update();
}

QMargins TextLabel::textMargins() const {
    const int m = std::max(margin(), 0);
    int indent = this->indent();
    if (indent < 0)
        indent = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const Qt::Alignment a = alignment();
    return QMargins(m + (a & Qt::AlignLeft ? indent : 0), m, m + (a & Qt::AlignRight ? indent : 0), m);
}

int layOutText(QTextLayout &layout, const QString &text, const QFont &font, int width, Qt::Alignment alignment,
               bool wrap, const QList<QTextLayout::FormatRange> &formats) {
    width = std::max(1, width);
    QString t = text;
    QTextOption opt(alignment & Qt::AlignHorizontal_Mask);
    if (wrap) {
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else {
        opt.setWrapMode(QTextOption::NoWrap);
        const QFontMetrics fm(font);
        if (fm.horizontalAdvance(t) > width) {
            QStringList lines = t.split(QLatin1Char('\n'));
            for (QString &l : lines)
                l = fm.elidedText(l, Qt::ElideRight, width);
            t = lines.join(QLatin1Char('\n'));
        }
    }
    layout.setText(withLineSeparators(t));
    layout.setFont(font);
    layout.setTextOption(opt);
    layout.setFormats(formats);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

void TextLabel::layOut(QTextLayout &layout, int width, int &h) const {
    h = layOutText(layout, text(), font(), width, alignment(), wordWrap(), formats_);
}

QPoint TextLabel::textOrigin(int blockHeight) const {
    const QRect r = contentsRect().marginsRemoved(textMargins());
    const Qt::Alignment a = alignment();
    int y = r.top();
    if (a & Qt::AlignBottom)
        y = r.bottom() + 1 - blockHeight;
    else if (!(a & Qt::AlignTop))
        y = r.top() + (r.height() - blockHeight) / 2;
    return QPoint(r.left(), y);
}

void TextLabel::checkMeasure() const {
    // Compared in place: a layout asks every label, so no copy is made while nothing changed.
    const Measure &m = measure_;
    if (margin() != m.margin || indent() != m.indent || wordWrap() != m.wordWrap || alignment() != m.alignment ||
        contentsMargins() != m.margins || font() != m.font || text() != m.text) {
        measure_ = Measure{margin(), indent(), text(), font(), contentsMargins(), alignment(), wordWrap()};
        heights_.clear();
        hint_.reset();
        minHint_.reset();
    }
}

QSize TextLabel::sizeHint() const {
    if (textFormat() != Qt::PlainText || text().isEmpty())
        return QLabel::sizeHint();
    checkMeasure();
    if (!hint_) {
        // Unwrapped, its lines are its own.
        QSize natural;
        if (formats_.isEmpty()) {
            natural = fontMetrics().size(0, text());
        } else {
            QTextLayout layout;
            int h = 0;
            QTextOption opt;
            layout.setText(withLineSeparators(text()));
            layout.setFont(font());
            opt.setWrapMode(QTextOption::NoWrap);
            layout.setTextOption(opt);
            layout.setFormats(formats_);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(kUnbounded);
                line.setPosition(QPointF(0, h));
                h += int(std::ceil(line.height()));
            }
            layout.endLayout();
            natural = QSize(int(std::ceil(layout.maximumWidth())), h);
        }
        const QMargins m = contentsMargins() + textMargins();
        hint_ = QSize(natural.width() + m.left() + m.right() + 1, natural.height() + m.top() + m.bottom());
    }
    return *hint_;
}

QSize TextLabel::minimumSizeHint() const {
    if (textFormat() != Qt::PlainText || text().isEmpty())
        return QLabel::minimumSizeHint();
    // Wrapped it breaks anywhere and on one line it ends in an ellipsis, so it can be narrow:
    // as narrow as a few letters, one line high. Kept with the hint: layouts ask often.
    const QSize hint = sizeHint();
    if (!minHint_) {
        const QMargins m = contentsMargins() + textMargins();
        const QFontMetrics fm(font());
        const int narrow = fm.horizontalAdvance(QStringLiteral("xx\u2026")) + m.left() + m.right();
        minHint_ = QSize(std::min(hint.width(), narrow), std::min(hint.height(), fm.height() + m.top() + m.bottom()));
    }
    return *minHint_;
}

int TextLabel::heightForWidth(int w) const {
    if (textFormat() != Qt::PlainText)
        return QLabel::heightForWidth(w);
    // A layout asks at the width it has, which a class's width or bounds may narrow: the label
    // is drawn, and so measured, at the width it will get.
    w = std::clamp(w, minimumWidth(), std::max(minimumWidth(), maximumWidth()));
    checkMeasure();
    for (const auto &[width, height] : heights_)
        if (width == w)
            return height;
    const QMargins m = measure_.margins + textMargins();
    int height = 0;
    if (!text().isEmpty()) {
        QTextLayout layout;
        layOut(layout, w - m.left() - m.right(), height);
    }
    height += m.top() + m.bottom();
    constexpr size_t kWidths = 4;
    if (heights_.size() == kWidths)
        heights_.erase(heights_.begin());
    heights_.emplace_back(w, height);
    return height;
}

void TextLabel::paintEvent(QPaintEvent *e) {
    if (textFormat() != Qt::PlainText || !pixmap().isNull()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().marginsRemoved(textMargins());
    QTextLayout layout;
    int h = 0;
    layOut(layout, r.width(), h);
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    p.setClipRect(contentsRect());
    layout.draw(&p, textOrigin(h));
}

void TextLabel::changeEvent(QEvent *e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        update();
}

} // namespace tovra::native
