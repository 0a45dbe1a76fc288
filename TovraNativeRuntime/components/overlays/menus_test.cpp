// Menus, popovers and tooltips offscreen.
#include "TovraNativeRuntime/components/common/test_host.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace tovra::native;
using tovra::native::fixture::Host;

namespace {

QAbstractButton *buttonIn(const Host &h, const QString &type, int i = 0) {
    QWidget *w = h.ofType(type).at(size_t(i));
    auto *b = qobject_cast<QAbstractButton *>(w);
    return b ? b : w->findChild<QAbstractButton *>();
}

} // namespace

TEST(Menu, ItemsSendTheirHandlersAndADisabledOneNever) {
    Host h(R"({"type":"Menu","props":{"on":"Context"},"trigger":{"type":"Button","props":{"label":"More"}},"children":[
        {"type":"MenuItem","props":{"label":"Rename","icon":"pencil","onClick":{"action":"rename"}}},
        {"type":"MenuItem","props":{"separator":true}},
        {"type":"MenuItem","props":{"label":"Delete","danger":true,"disabled":true,"onClick":{"action":"delete"}}}]})");
    auto *menu = h.view->findChild<QMenu *>("tovraMenu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // "Context" is not "context": a drop-down from the trigger.
    QTest::mouseClick(buttonIn(h, "Button"), Qt::LeftButton);
    Host::settle();
    EXPECT_TRUE(menu->isVisible());
    menu->actions()[2]->trigger();
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_EQ(h.actions->seen, std::vector<std::string>{R"({"action":"rename"})"});
}

TEST(Popover, ArrowEdgeFromPlacementAndTheInnermostTriggerOpens) {
    struct Case {
        const char *placement;
        PopoverOverlay::Arrow arrow;
    } cases[] = {{"Top", PopoverOverlay::Arrow::bottom},
                 {"top", PopoverOverlay::Arrow::top},
                 {"left", PopoverOverlay::Arrow::leading},
                 {"right", PopoverOverlay::Arrow::trailing}};
    for (const Case &c : cases) {
        Host h(std::string(R"({"type":"VStack","props":{"className":"p-16"},"children":[{"type":"Modal","props":{"title":"m"},"trigger":
              {"type":"Popover","props":{"placement":")") + c.placement + R"("},"trigger":{"type":"Button","props":{"label":"Info"}},
               "children":[{"type":"TestText","props":{"content":"popover body"}}]}}]})",
               {}, QSize(480, 400));
        QTest::mouseClick(buttonIn(h, "Button"), Qt::LeftButton);
        Host::settle();
        auto *pop = h.view->findChild<PopoverOverlay *>();
        ASSERT_TRUE(pop);
        EXPECT_TRUE(pop->isVisible()) << c.placement;
        EXPECT_EQ(pop->arrow(), c.arrow) << c.placement;
        for (auto *s : h.view->findChildren<SheetOverlay *>())
            EXPECT_FALSE(s->isVisible()) << "the modal stays closed";
        if (c.arrow == PopoverOverlay::Arrow::top)
            if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
                h.view->grab().save(QString(dir) + "/popover.png");
        // A click outside closes it.
        QTest::mouseClick(pop, Qt::LeftButton, {}, QPoint(470, 390));
        EXPECT_FALSE(pop->isVisible());
    }
}

TEST(Tooltip, PutsItsTextOnItsChildren) {
    Host h(R"({"type":"Tooltip","props":{"content":"<b>Saves</b> now"},"children":[{"type":"TestText","props":{"content":"x"}}]})");
    EXPECT_EQ(h.ofType("Tooltip").at(0)->toolTip().contains("Saves"), true);
    EXPECT_FALSE(h.ofType("Tooltip").at(0)->toolTip().contains("<b>"));
}
