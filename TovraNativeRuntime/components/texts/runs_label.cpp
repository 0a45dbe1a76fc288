#include "TovraNativeRuntime/components/texts/runs_label.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/text_style.h"
#include "TovraNativeRuntime/components/display/display_support.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace tovra::native {

RunsLabel::RunsLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void RunsLabel::setRuns(std::vector<TextRun> runs, const QColor &linkColour) {
    runs_ = std::move(runs);
    linkColour_ = linkColour;
    QString plain;
    starts_.clear();
    for (const TextRun &r : runs_) {
        starts_.push_back(int(plain.size()));
        plain += qs(r.text);
    }
    setTextFormat(Qt::PlainText);
    setText(plain);
    setMouseTracking(!linkRuns().empty());
    rebuildFormats();
    // New formats can measure otherwise with the same plain text.
    heights_.clear();
    plainHint_.reset();
    updateGeometry();
    update();
}

void RunsLabel::rebuildFormats() {
    formats_.clear();
    for (size_t i = 0; i < runs_.size(); ++i) {
        const TextRun &r = runs_[i];
        const int start = starts_[i];
        const int len = int(qs(r.text).size());
        if (len == 0)
            continue;
        QTextCharFormat f;
        if (r.bold)
            f.setFontWeight(QFont::Bold);
        if (r.italic)
            f.setFontItalic(true);
        if (r.mono) {
            f.setFontFamilies({kMonospaceFamily});
            f.setFontFixedPitch(true);
        }
        if (r.strike)
            f.setFontStrikeOut(true);
        if (r.href) {
            f.setAnchor(true);
            f.setAnchorHref(qs(*r.href));
            f.setFontUnderline(true);
            f.setForeground(linkColour_);
        }
        // A highlight colour wins over the text's colour and the link's.
        if (r.hl)
            f.setForeground(toQColor(hlColor(*r.hl)));
        formats_.push_back({start, len, f});
    }
}

std::vector<size_t> RunsLabel::linkRuns() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].href)
            out.push_back(i);
    return out;
}

bool RunsLabel::activateLink(size_t n) {
    auto links = linkRuns();
    if (n >= links.size() || !onLink)
        return false;
    onLink(*runs_[links[n]].href);
    return true;
}

void RunsLabel::layOut(QTextLayout &layout, int width, int &h) const {
    layout.setText(text());
    layout.setFont(font());
    QTextOption opt(alignment());
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setFormats(formats_);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    h = int(std::ceil(y));
}

QSize RunsLabel::sizeHint() const {
    if (runs_.empty()) {
        // Measuring a long text on one line is the cost: kept while nothing it depends on changes.
        checkMeasure();
        if (!plainHint_)
            plainHint_ = naturalLabelHint(this, QLabel::sizeHint());
        return *plainHint_;
    }
    QTextLayout layout;
    int h = 0;
    layOut(layout, 1 << 20, h);
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(layout.maximumWidth())) + m.left() + m.right() + 1, h + m.top() + m.bottom());
}

QSize RunsLabel::minimumSizeHint() const {
    if (runs_.empty())
        return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    return QSize(qMin(sizeHint().width(), 40), heightForWidth(40) + m.top() + m.bottom());
}

RunsLabel::Measure RunsLabel::measureNow() const {
    return Measure{margin(), indent(), text(), font(), contentsMargins(), alignment(), wordWrap(), textFormat()};
}

void RunsLabel::checkMeasure() const {
    // Compared in place: a layout asks every label, so no copy is made while nothing changed.
    const Measure &m = measure_;
    if (margin() != m.margin || indent() != m.indent || wordWrap() != m.wordWrap || textFormat() != m.format ||
        alignment() != m.alignment || contentsMargins() != m.margins || font() != m.font || text() != m.text) {
        measure_ = measureNow();
        heights_.clear();
        plainHint_.reset();
    }
}

int RunsLabel::heightForWidth(int w) const {
    // A layout asks at the width it has, which a class's width or bounds may narrow: the
    // label is drawn, and so measured, at the width it will get.
    w = std::clamp(w, minimumWidth(), std::max(minimumWidth(), maximumWidth()));
    checkMeasure();
    for (const auto &[width, height] : heights_)
        if (width == w)
            return height;
    int height = 0;
    if (runs_.empty()) {
        height = QLabel::heightForWidth(w);
    } else {
        const QMargins &m = measure_.margins;
        QTextLayout layout;
        layOut(layout, w - m.left() - m.right(), height);
        height += m.top() + m.bottom();
    }
    constexpr size_t kWidths = 4;
    if (heights_.size() == kWidths)
        heights_.erase(heights_.begin());
    heights_.emplace_back(w, height);
    return height;
}

void RunsLabel::paintEvent(QPaintEvent *e) {
    if (runs_.empty()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    QTextLayout layout;
    int h = 0;
    layOut(layout, r.width(), h);
    p.setPen(palette().color(QPalette::WindowText));
    layout.draw(&p, r.topLeft());
}

int RunsLabel::runAt(const QPoint &pt) const {
    const QRect r = contentsRect();
    QTextLayout layout;
    int h = 0;
    layOut(layout, r.width(), h);
    const QPointF local = pt - r.topLeft();
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        if (!line.rect().contains(local))
            continue;
        const int pos = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (size_t k = runs_.size(); k-- > 0;)
            if (pos >= starts_[k] && pos < starts_[k] + int(qs(runs_[k].text).size()))
                return int(k);
    }
    return -1;
}

void RunsLabel::mouseReleaseEvent(QMouseEvent *e) {
    const int k = runAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && k >= 0 && runs_[size_t(k)].href && onLink) {
        onLink(*runs_[size_t(k)].href);
        return;
    }
    QLabel::mouseReleaseEvent(e);
}

void RunsLabel::mouseMoveEvent(QMouseEvent *e) {
    const int k = runAt(e->position().toPoint());
    setCursor(k >= 0 && runs_[size_t(k)].href ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QLabel::mouseMoveEvent(e);
}

void RunsLabel::changeEvent(QEvent *e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        update();
}

} // namespace tovra::native
