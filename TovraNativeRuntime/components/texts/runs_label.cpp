#include "TovraNativeRuntime/components/texts/runs_label.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/text_style.h"
#include "TovraNativeRuntime/components/display/display_support.h"

#include <QMouseEvent>
#include <QTextLine>


namespace tovra::native {

RunsLabel::RunsLabel(QWidget *parent) : TextLabel(parent) { setWordWrap(true); }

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
}

void RunsLabel::rebuildFormats() {
    QList<QTextLayout::FormatRange> formats;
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
        formats.push_back({start, len, f});
    }
    setFormats(std::move(formats));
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

int RunsLabel::runAt(const QPoint &pt) const {
    const QRect r = contentsRect().marginsRemoved(textMargins());
    QTextLayout layout;
    int h = 0;
    layOut(layout, r.width(), h);
    const QPointF local = pt - textOrigin(h);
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

} // namespace tovra::native
