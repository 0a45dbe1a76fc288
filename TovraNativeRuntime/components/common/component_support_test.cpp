#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/test_host.h"

#include <QLabel>

#include <gtest/gtest.h>


using namespace tovra::native;

TEST(ComponentSupport, TextStylesArePixelSizes) {
    struct Case {
        const char *name;
        int px;
        QFont::Weight weight;
    };
    for (Case c : {Case{"largeTitle", 34, QFont::Normal}, {"title", 28, QFont::Normal}, {"title3", 20, QFont::Normal},
                   {"headline", 17, QFont::DemiBold}, {"body", 17, QFont::Normal}, {"callout", 16, QFont::Normal},
                   {"subheadline", 15, QFont::Normal}, {"footnote", 13, QFont::Normal}, {"caption", 12, QFont::Normal},
                   {"caption2", 11, QFont::Normal}}) {
        auto s = textStyleNamed(c.name);
        ASSERT_TRUE(s) << c.name;
        QFont f = textFont(*s);
        EXPECT_EQ(f.pixelSize(), c.px) << c.name;
        EXPECT_EQ(f.weight(), c.weight) << c.name;
    }
    EXPECT_FALSE(textStyleNamed("Body"));
    EXPECT_EQ(textFont(TextStyle::caption, QFont(), true).family(), "DejaVu Sans Mono");
}

// Markup in a prop stays text: a label never loads what an <img> names.
TEST(ComponentSupport, LabelsNeverGuessRichText) {
    QLabel *l = makePlainLabel(nullptr);
    setPlainText(l, "<img src=\"file:///etc/passwd\"><b>x</b>");
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->text().toStdString(), "<img src=\"file:///etc/passwd\"><b>x</b>");
    QLabel guessing;
    guessing.setText("<b>x</b>");
    setPlainText(&guessing, "<b>y</b>");
    EXPECT_EQ(guessing.textFormat(), Qt::PlainText);
    setPlainToolTip(l, "<img src=x>");
    EXPECT_FALSE(l->toolTip().contains("<img"));
    EXPECT_TRUE(l->toolTip().contains("&lt;img src=x&gt;"));
    delete l;
}

TEST(ComponentSupport, ClassStyleKeepsTheViewsTextStyleUnderneath) {
    QLabel l;
    Object props;
    props.append("className", Value("p-2"));
    applyClassStyle(&l, props, {"className"}, TextStyle::headline);
    EXPECT_EQ(l.font().pixelSize(), 17);
    EXPECT_EQ(l.font().weight(), QFont::DemiBold);
    props.members()[0].second = Value("text-xs");
    applyClassStyle(&l, props, {"className"}, TextStyle::headline);
    EXPECT_LT(l.font().pixelSize(), 17);
    // Unchanged props are not applied again.
    l.setFont(QFont());
    applyClassStyle(&l, props, {}, TextStyle::headline);
    EXPECT_NE(l.font().pixelSize(), 17);
}

// Texts of the UI description that the renderer itself shows are plain too.
TEST(ComponentSupport, TheUnsupportedMarkerShowsItsTypeAsWritten) {
    fixture::Host h(R"({"type":"VStack","children":[{"type":"<img src=\"file:///etc/hostname\">"}]})");
    QLabel *marker = nullptr;
    for (QLabel *l : h.view->findChildren<QLabel *>())
        if (l->text().startsWith("[unsupported"))
            marker = l;
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->textFormat(), Qt::PlainText);
    EXPECT_EQ(marker->text().toStdString(), "[unsupported: <img src=\"file:///etc/hostname\">]");
}
