// A label of rich-text runs, laid out as a TextLabel with one QTextCharFormat per run (bold,
// italic, monospaced, struck through, a highlight colour, a link); never through HTML, so a
// run's text is always shown as written. Its QLabel text is the runs' plain text, so it
// measures, reads and reports like a plain label. Links open through a callback.
#pragma once

#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/widgets/text_label.h"

#include <QColor>
#include <QLabel>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra::native {

class RunsLabel : public TextLabel {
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

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void rebuildFormats();
    // The run under a point, or -1.
    int runAt(const QPoint &p) const;

    std::vector<TextRun> runs_;
    std::vector<int> starts_; // each run's first position in the text
    QColor linkColour_;
};

} // namespace tovra::native
