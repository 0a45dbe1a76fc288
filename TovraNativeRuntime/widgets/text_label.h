// A label of plain text laid out as the platform's text is: wrapping, it breaks its lines at
// word boundaries and, where a word is longer than the line, between letters; kept on one line
// (word wrap off, a "truncate" class), it ends in an ellipsis where the width is short, never in
// a cut letter. It asks for the width of its unwrapped text and for the height of its lines at
// the width it is given; both are kept while nothing they depend on changes, since a layout
// asks every label again each time it is set up and shaping the text is the cost.
#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QTextLayout>

#include <optional>
#include <utility>
#include <vector>

namespace tovra::native {

// Lays text out in a width as a TextLabel does: wrapped between words, and between letters
// where a word is longer than the line; or, unwrapped, each line that does not fit ending in
// an ellipsis. Its own line breaks are kept. Returns the height of the lines.
int layOutText(QTextLayout &layout, const QString &text, const QFont &font, int width, Qt::Alignment alignment,
               bool wrap, const QList<QTextLayout::FormatRange> &formats = {});

class TextLabel : public QLabel {
public:
    explicit TextLabel(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;

    // Character formats over ranges of the text (a rich text's runs); none by default. A
    // subclass that changes them calls formatsChanged().
    void setFormats(QList<QTextLayout::FormatRange> formats);
    // The text laid out inside the contents at their width as drawn; its block's height in h.
    void layOut(QTextLayout &layout, int width, int &h) const;
    // Where the laid-out text starts inside the widget.
    QPoint textOrigin(int blockHeight) const;
    // The room the label's own margin and indent take inside its contents.
    QMargins textMargins() const;

private:
    struct Measure {
        int margin = 0, indent = 0;
        QString text;
        QFont font;
        QMargins margins;
        Qt::Alignment alignment;
        bool wordWrap = false;
        bool operator==(const Measure &) const = default;
    };
    // Forgets what was measured when the text, font or margins changed since.
    void checkMeasure() const;
    mutable Measure measure_;
    mutable std::optional<QSize> hint_, minHint_;
    mutable std::vector<std::pair<int, int>> heights_; // width, height; newest last
    QList<QTextLayout::FormatRange> formats_;
};

} // namespace tovra::native
