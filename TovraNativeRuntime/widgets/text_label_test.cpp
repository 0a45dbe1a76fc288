#include "TovraNativeRuntime/widgets/text_label.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextLine>

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

// The texts of the laid-out lines.
QStringList linesOf(const QString &text, int width, bool wrap) {
    QTextLayout layout;
    QFont f;
    f.setPixelSize(15);
    layOutText(layout, text, f, width, Qt::AlignLeft, wrap);
    QStringList out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine l = layout.lineAt(i);
        out << layout.text().mid(l.textStart(), l.textLength());
    }
    return out;
}

} // namespace

// Wrapped, a word longer than the width breaks between its letters and none is lost; words
// that fit break at their spaces; the text's own line breaks stay. Unwrapped, a line too long
// ends in an ellipsis within the width and a short one is left whole.
TEST(TextLabel, LongWordsBreakAndCutLinesEndInAnEllipsis) {
    const QString word = "quarterly_report_final_version_2026-12-28_reviewed.xlsx";
    QStringList broken = linesOf(word, 120, true);
    EXPECT_GE(broken.size(), 3);
    EXPECT_EQ(broken.join(""), word);
    EXPECT_EQ(linesOf("two words", 1000, true), QStringList{"two words"});
    EXPECT_EQ(linesOf("one\ntwo", 1000, true).size(), 2);

    QFont f;
    f.setPixelSize(15);
    QStringList cut = linesOf("a long text that must be cut short", 120, false);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut[0].endsWith(QChar(0x2026))) << cut[0].toStdString();
    EXPECT_LE(QFontMetrics(f).horizontalAdvance(cut[0]), 120);
    EXPECT_EQ(linesOf("short", 120, false), QStringList{"short"});
}

// A wrapping label asks for its one-line width, measures its lines at the width it is given
// (within its own bounds), and can be narrow; one that does not wrap stays one line high.
TEST(TextLabel, MeasuresItsLinesAtTheWidthItGets) {
    TextLabel l(nullptr);
    QFont f;
    f.setPixelSize(15);
    l.setFont(f);
    l.setWordWrap(true);
    l.setText("quarterly_report_final_version_2026-12-28_reviewed.xlsx");
    const int line = QFontMetrics(f).height();
    EXPECT_GT(l.sizeHint().width(), 300);
    EXPECT_LE(l.sizeHint().height(), line + 1);
    EXPECT_LT(l.minimumSizeHint().width(), 60);
    EXPECT_GE(l.heightForWidth(100), 3 * line);
    l.setMaximumWidth(100);
    EXPECT_EQ(l.heightForWidth(600), l.heightForWidth(100));
    l.setMaximumWidth(QWIDGETSIZE_MAX);
    l.setWordWrap(false);
    EXPECT_LE(l.heightForWidth(100), line + 1);
    EXPECT_LT(l.minimumSizeHint().width(), 60);
}
