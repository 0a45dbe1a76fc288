// The navigation views offscreen: the router's stack, back levels and sheet; tabs, accordion
// and show. With TOVRA_WIDGETS_PNG_DIR set, the sheet and the tab forms are saved as pictures.
#include "TovraNativeRuntime/components/common/test_host.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tovra::native;
using tovra::native::fixture::Host;

namespace {

std::string page(const char *path, const char *extra = "") {
    return std::string(R"({"type":"Page","props":{"path":")") + path + "\"" + extra + R"(},"children":[{"type":"TestText","props":{"content":"page )" +
           path + R"("}}]})";
}

std::string router(const std::string &pages, const char *initial = "/a") {
    return std::string(R"({"type":"Router","props":{"initial":")") + initial + R"("},"children":[)" + pages + "]}";
}

void setStack(Host &h, const std::string &entries, const char *active = "main") {
    h.view->scope()->set("/state/_router", parseJSON(std::string(R"({"active":")") + active +
                                                     R"(","stacks":{"main":{"stack":[)" + entries + "]}}}"));
    Host::settle();
}

// The texts of the TestText views drawn and visible now.
std::vector<std::string> visibleTexts(const Host &h) {
    std::vector<std::string> out;
    for (QWidget *w : h.ofType("TestText"))
        if (w->isVisible())
            if (auto *l = qobject_cast<QLabel *>(w))
                out.push_back(l->text().toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

SheetOverlay *sheetOf(const Host &h) {
    for (auto *s : h.view->findChildren<SheetOverlay *>())
        return s;
    return nullptr;
}

void png(const Host &h, const char *name) {
    if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
        h.view->grab().save(QString(dir) + "/" + name + ".png");
}

const std::string kPops = R"({"action":"router.pop"})";

} // namespace

TEST(Router, NoRootPageShowsTheRedError) {
    Host h(router(page("/b") + "," + page("/a"), "/x"));
    QLabel *error = nullptr;
    for (auto *l : h.view->findChildren<QLabel *>())
        if (l->isVisible() && l->text().startsWith("Router:"))
            error = l;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text().toStdString(), R"(Router: no root page (initial='/x', defined=["/a", "/b"]))");
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(Router, StackShowsTheTopAndBackGoesSeveralLevels) {
    Host h(router(page("/a") + "," + page("/b", R"(,"title":"Bee")") + "," + page("/c")));
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /a"});
    setStack(h, R"({"path":"/a"},{"path":"/b"},{"path":"/c"})");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /c"});
    QToolButton *back = nullptr;
    for (auto *b : h.view->findChildren<QToolButton *>())
        if (b->property("tovraPart").isValid() || b->text().contains("Back"))
            back = b;
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    // The menu lists the levels below the top, nearest first.
    ASSERT_EQ(back->menu()->actions().size(), 2);
    EXPECT_EQ(back->menu()->actions()[0]->text().toStdString(), "Bee");
    back->menu()->actions()[1]->trigger();
    EXPECT_EQ(h.actions->seen, (std::vector<std::string>{kPops, kPops}));
    // The view keeps its stack until the state changes.
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /c"});
    setStack(h, R"({"path":"/a"})");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /a"});
    EXPECT_FALSE(back->isVisible());
}

TEST(Router, EmptyActiveNameIsMain) {
    Host h(router(page("/a") + "," + page("/b")));
    setStack(h, R"({"path":"/a"},{"path":"/b"})", "");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /b"});
}

TEST(Router, TopOverlayInASheetAndOnlyTheUsersDismissalPops) {
    Host h(router(page("/a") + "," + page("/b", R"(,"presentation":"sheet")") + "," + page("/c") + "," +
                  page("/m", R"(,"presentation":"modal","detents":"medium")") + "," +
                  page("/p", R"(,"presentation":"popover","detents":"large","dismissable":false)")),
           {}, QSize(480, 640));
    setStack(h, R"({"path":"/a"},{"path":"/b"},{"path":"/c"})");
    SheetOverlay *sheet = sheetOf(h);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "medium,large");
    EXPECT_EQ(visibleTexts(h), (std::vector<std::string>{"page /a", "page /c"}));
    // Medium: about half the window.
    EXPECT_NEAR(sheet->card()->height(), 320, 2);
    png(h, "router_sheet");

    // The state drops the entry: the sheet closes and nothing is sent.
    setStack(h, R"({"path":"/a"})");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(h.actions->seen.empty());

    setStack(h, R"({"path":"/a"},{"path":"/m"})");
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "large");
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(h.actions->seen, std::vector<std::string>{kPops});
    EXPECT_FALSE(sheet->isVisible());
    // The pop's state arrives: no second pop.
    setStack(h, R"({"path":"/a"})");
    EXPECT_EQ(h.actions->seen.size(), 1u);

    setStack(h, R"({"path":"/a"},{"path":"/p"})");
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "medium");
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(h.actions->seen.size(), 1u);
}
