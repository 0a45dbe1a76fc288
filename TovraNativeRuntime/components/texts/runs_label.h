// A label of rich-text runs, laid out with QTextLayout and one QTextCharFormat per run (bold,
// italic, monospaced, struck through, a highlight colour, a link); never through HTML, so a
// run's text is always shown as written. Its QLabel text is the runs' plain text, so it
// measures, reads and reports like a plain label. Links open through a callback.
#pragma once

#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <QColor>
#include <QLabel>
#include <QTextLayout>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra::native {

class RunsLabel : public QLabel {
public:
    explicit RunsLabel(QWidget *parent);
    // No runs: a plain label again.
    void setRuns(std::vector<TextRun> runs, const QColor &linkColour);
    const std::vector<TextRun> &runs() const { return runs_; }
    // The runs that carry a link, in order.
    std::vector<size_t> linkRuns() const;
    // Opens the n-th link as a click on it would; false when there is none.
    bool activateLink(size_t n);
    std::function<void(const std::string &href)> onLink;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // The laid-out text at a width; its height in h.
    void layOut(QTextLayout &layout, int width, int &h) const;
    void rebuildFormats();
    // The run under a point, or -1.
    int runAt(const QPoint &p) const;

    // The heights for the last few widths and what they were measured with: a layout asks
    // every label it holds again, at its minimum and its actual widths, each time it is set up
    // (a tab's panel shown), and shaping the text is the cost.
    struct Measure {
        int margin = 0, indent = 0;
        QString text;
        QFont font;
        QMargins margins;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::PlainText;
        bool operator==(const Measure &) const = default;
    };
    Measure measureNow() const;
    // Forgets what was measured when the text, font or margins changed since.
    void checkMeasure() const;
    mutable Measure measure_;
    mutable std::optional<QSize> plainHint_;
    mutable std::vector<std::pair<int, int>> heights_; // width, height; newest last

    std::vector<TextRun> runs_;
    std::vector<int> starts_; // each run's first position in the text
    QList<QTextLayout::FormatRange> formats_;
    QColor linkColour_;
};

} // namespace tovra::native
