// The layout containers offscreen: spacing, justification, the full-width rule, grids, the
// page's layouts and floating children, and its handlers.
#include "TovraNativeRuntime/components/common/test_host.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

using namespace tovra::native;
using tovra::native::fixture::Host;

namespace {

std::string texts(int n, const std::string &cls = "") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"type":"TestText","props":{"content":"t)" + std::to_string(i) +
               R"(","className":")" + cls + R"("}})";
    return out;
}

// The space between the first two children of the container at path, along its axis.
int gapAt(const Host &h, const QString &path, bool horizontal) {
    QRect a = h.frame(path + ".children[0]"), b = h.frame(path + ".children[1]");
    return horizontal ? b.left() - a.right() - 1 : b.top() - a.bottom() - 1;
}

} // namespace

TEST(Layout, SpacingOfRowsAndPages) {
    struct Case {
        const char *name;
        std::string ui;
        const char *path;
        bool horizontal;
        int gap;
    } cases[] = {
        {"row without gap", R"({"type":"HStack","children":[)" + texts(2) + "]}", "ui", true, 8},
        {"class gap wins", R"({"type":"HStack","props":{"gap":20,"className":"gap-2"},"children":[)" + texts(2) + "]}",
         "ui", true, 8},
        {"prop gap", R"({"type":"HStack","props":{"gap":20},"children":[)" + texts(2) + "]}", "ui", true, 20},
        {"page without gap", R"({"type":"Page","children":[)" + texts(2) + "]}", "ui", false, 12},
        {"page gap-6", R"({"type":"Page","props":{"className":"gap-6"},"children":[)" + texts(2) + "]}", "ui",
         false, 24},
        {"section", R"({"type":"Section","children":[)" + texts(2) + "]}", "ui", false, 8},
    };
    for (const Case &c : cases) {
        Host h(c.ui);
        EXPECT_EQ(gapAt(h, c.path, c.horizontal), c.gap) << c.name;
    }
}

TEST(Layout, NumbersPastTheirRangeAreHeld) {
    Host negative(R"({"type":"HStack","props":{"gap":-5},"children":[)" + texts(2) + "]}");
    EXPECT_EQ(gapAt(negative, "ui", true), 0);
    for (const char *gap : {"1e300", "-1e300", "9.3e18"}) {
        Host row(std::string(R"({"type":"VStack","props":{"gap":)") + gap + R"(},"children":[)" + texts(2) + "]}");
        EXPECT_LE(gapAt(row, "ui", false), 10000) << gap;
        Host grid(std::string(R"({"type":"Grid","props":{"cols":2,"gap":)") + gap + R"(},"children":[)" + texts(4) +
                  "]}");
        EXPECT_EQ(grid.ofType("TestText").size(), 4u) << gap;
    }
}

TEST(Layout, AroundAndEvenlyTouchTheEdgesWithTwoEqualGaps) {
    for (const char *word : {"between", "around", "evenly"}) {
        Host h(std::string(R"({"type":"HStack","props":{"justify":")") + word + R"("},"children":[)" + texts(3) +
               "]}");
        QRect row = h.frame("ui"), a = h.frame("ui.children[0]"), b = h.frame("ui.children[1]"),
              c = h.frame("ui.children[2]");
        EXPECT_EQ(a.left(), row.left()) << word;
        EXPECT_EQ(c.right(), row.right()) << word;
        int g1 = b.left() - a.right(), g2 = c.left() - b.right();
        EXPECT_LE(std::abs(g1 - g2), 1) << word;
        EXPECT_GT(g1, 100) << word;
    }
}

TEST(Layout, WhoFillsTheWidthOfAColumn) {
    struct Case {
        const char *name, *child;
        bool fills;
    } cases[] = {
        {"a row whose only child is an Input", R"({"type":"HStack","children":[{"type":"Input"}]})", true},
        {"a row holding a Text with w-full",
         R"({"type":"HStack","children":[{"type":"TestText","props":{"content":"x","className":"w-full"}}]})", true},
        {"a row holding a plain text", R"({"type":"HStack","children":[{"type":"TestText","props":{"content":"x"}}]})",
         false},
        {"a column with items-stretch",
         R"({"type":"VStack","props":{"className":"items-stretch"},"children":[{"type":"TestText","props":{"content":"x"}}]})",
         true},
        {"a column with the prop align stretch",
         R"({"type":"VStack","props":{"align":"stretch"},"children":[{"type":"TestText","props":{"content":"x"}}]})",
         false},
        {"a row with a background",
         R"({"type":"HStack","props":{"className":"bg-red-500"},"children":[{"type":"TestText","props":{"content":"x"}}]})",
         true},
        {"a row with justify end and no children", R"({"type":"HStack","props":{"justify":"end"}})", true},
    };
    for (const Case &c : cases) {
        Host h(std::string(R"({"type":"VStack","props":{"className":"w-full"},"children":[)") + c.child + "]}");
        int column = h.frame("ui").width(), child = h.frame("ui.children[0]").width();
        EXPECT_EQ(child == column, c.fills) << c.name << ": " << child << " of " << column;
    }
}

TEST(Layout, GridColumnsAreTruncatedAndHeldToRange) {
    struct Case {
        const char *cols;
        size_t columns;
    } cases[] = {{"3.9", 3}, {"0", 1}, {"-1", 1}, {"2", 2}, {"1e9", 64}, {"1e300", 64}};
    for (const Case &c : cases) {
        Host h(std::string(R"({"type":"Grid","props":{"cols":)") + c.cols + R"(},"children":[)" + texts(70) + "]}",
               {}, QSize(2000, 800));
        std::set<int> xs;
        for (QWidget *w : h.ofType("TestText"))
            xs.insert(w->mapTo(h.view.get(), QPoint(0, 0)).x());
        EXPECT_EQ(xs.size(), c.columns) << c.cols;
    }
}

TEST(Layout, FixedChildrenFloatAboveTheColumnAndDoNotScroll) {
    Host h(R"({"type":"Page","children":[)" + texts(60) +
           R"(,{"type":"TestText","props":{"content":"floating","className":"fixed bottom-4 right-4"}},
              {"type":"TestText","props":{"content":"stays","className":"relative"}}]})");
    QWidget *floating = h.at("ui.children[60]");
    ASSERT_TRUE(floating);
    EXPECT_FALSE(qobject_cast<QScrollArea *>(floating->parentWidget()->parentWidget()->parentWidget()));
    QRect before = h.frame("ui.children[60]");
    EXPECT_EQ(before.right(), 480 - 16 - 1);
    EXPECT_EQ(before.bottom(), 640 - 16 - 1);
    auto *area = h.view->findChild<QScrollArea *>();
    ASSERT_TRUE(area && area->isVisible());
    area->verticalScrollBar()->setValue(300);
    Host::settle();
    EXPECT_EQ(h.frame("ui.children[60]"), before);
    EXPECT_LT(h.frame("ui.children[0]").top(), 0) << "the column scrolled";
    EXPECT_GT(h.frame("ui.children[61]").top(), h.frame("ui.children[59]").top()) << "relative stays in the column";
}

TEST(Layout, BottomTabsTakeThePagesScrolling) {
    struct Case {
        const char *children;
        bool scrolls;
    } cases[] = {
        {R"({"type":"Tabs","props":{"position":"bottom"}})", false},
        {R"({"type":"DataScope","children":[{"type":"Tabs","props":{"position":"bottom"}}]})", false},
        {R"({"type":"VStack","children":[{"type":"Tabs","props":{"position":"bottom"}}]})", true},
        {R"({"type":"Tabs","props":{"position":"top"}})", true},
        {R"({"type":"Tabs","props":{"position":{"op":"state","path":"/state/p"}}})", true},
    };
    for (const Case &c : cases) {
        Host h(std::string(R"({"type":"Page","props":{"className":"min-h-screen"},"children":[)") + c.children + "]}");
        auto *area = h.view->findChild<QScrollArea *>();
        ASSERT_TRUE(area);
        EXPECT_EQ(area->isVisible(), c.scrolls) << c.children;
    }
}

TEST(Layout, AViewportPageJustifiesItsColumn) {
    struct Case {
        const char *cls;
        int top; // -1: at the bottom
    } cases[] = {{"min-h-screen justify-end", -1}, {"min-h-screen", 0}, {"justify-end", 0}};
    for (const Case &c : cases) {
        Host h(std::string(R"({"type":"Page","props":{"className":")") + c.cls + R"("},"children":[)" + texts(1) +
               "]}");
        QRect t = h.frame("ui.children[0]");
        if (c.top < 0)
            EXPECT_EQ(t.bottom(), 639) << c.cls;
        else
            EXPECT_EQ(t.top(), c.top) << c.cls;
    }
}

TEST(Layout, EnterAndLeaveOncePerShowingNeverPerPass) {
    Host h(R"({"type":"Page","props":{"onEnter":{"action":"enter"},"onLeave":[{"action":"a"},{"action":"b"}]},
              "children":[{"type":"TestText","props":{"content":{"op":"state","path":"/state/n"}}}]})");
    for (int i = 0; i < 5; ++i) {
        h.view->scope()->set("/state/n", Value(int64_t(i)));
        Host::settle();
    }
    EXPECT_EQ(h.actions->seen, (std::vector<std::string>{R"({"action":"enter"})"}));
    h.view->hide();
    Host::settle();
    h.view->show();
    Host::settle();
    EXPECT_EQ(h.actions->seen, (std::vector<std::string>{R"({"action":"enter"})", R"([{"action":"a"},{"action":"b"}])",
                                                          R"({"action":"enter"})"}));
    h.view.reset();
    EXPECT_EQ(h.actions->seen.size(), 4u) << "going away is leaving";
}

TEST(Layout, TitlesAreInlineAndPlain) {
    Host h(R"({"type":"Page","props":{"title":"<img src=\"file:///etc/hostname\"> Notes"},
              "children":[{"type":"Section","props":{"title":"Today"},"children":[]}]})");
    std::vector<QLabel *> titles;
    for (QLabel *l : h.view->findChildren<QLabel *>())
        if (l->property("tovraPart").toString() == "title" && l->isVisible())
            titles.push_back(l);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0]->text().toStdString(), "<img src=\"file:///etc/hostname\"> Notes");
    EXPECT_EQ(titles[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(titles[0]->font().pixelSize(), 34);
    EXPECT_EQ(titles[0]->font().weight(), QFont::Bold);
    EXPECT_EQ(titles[1]->font().pixelSize(), 17);
    EXPECT_EQ(titles[1]->font().weight(), QFont::DemiBold);
}

TEST(Layout, TheTrayDrawsItsPopoversChildrenInPlace) {
    Host h(R"({"type":"VStack","children":[{"type":"Tray","props":{"id":"t","onClick":"x"},
               "label":{"type":"TrayLabel","children":[{"type":"TestText","props":{"content":"label"}}]},
               "popover":{"type":"TrayPopover","children":[)" +
           texts(2) + "]}}]}");
    std::vector<std::string> shown;
    for (QWidget *w : h.ofType("TestText"))
        shown.push_back(static_cast<QLabel *>(w)->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"t0", "t1"}));
    EXPECT_EQ(gapAt(h, "ui.children[0].popover", false), 8) << "laid out by the enclosing column";
}
