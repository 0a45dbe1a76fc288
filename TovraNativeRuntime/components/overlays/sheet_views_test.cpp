// Modal and Drawer offscreen: opened from their triggers or the state, closed by their buttons,
// the user or the state, and only the user's close sends anything.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/test_host.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace tovra::native;
using tovra::native::fixture::Host;

namespace {

QAbstractButton *partButton(const Host &h, const QString &name) {
    for (auto *w : h.view->findChildren<QAbstractButton *>())
        if (w->property("tovraPart").toString() == name)
            return w;
    return nullptr;
}

} // namespace

TEST(Modal, TriggerButtonDispatchesThenOpensAndCancelClosesThenSends) {
    Host h(R"({"type":"Modal","props":{"title":"Delete?","description":"It goes for good.","confirm":true,
               "confirmLabel":"Confirm","cancelLabel":"Cancel","color":"red","onCancel":{"action":"cancelled"}},
               "trigger":{"type":"Button","props":{"label":"Open","onClick":{"action":"clicked"}}},
               "children":[{"type":"TestText","props":{"content":"body"}}]})");
    SheetOverlay *sheet = h.first<SheetOverlay>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible());
    QWidget *bw = h.ofType("Button").at(0);
    auto *trigger = qobject_cast<QAbstractButton *>(bw);
    if (!trigger)
        trigger = bw->findChild<QAbstractButton *>();
    ASSERT_TRUE(trigger);
    QTest::mouseClick(trigger, Qt::LeftButton);
    Host::settle();
    EXPECT_EQ(h.actions->seen, std::vector<std::string>{R"({"action":"clicked"})"});
    EXPECT_TRUE(sheet->isVisible());
    QWidget *modal = h.ofType("Modal").at(0);
    EXPECT_TRUE(modal->property("presented").toBool());
    h.png("modal_sheet");
    QTest::mouseClick(partButton(h, "cancel"), Qt::LeftButton);
    Host::settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(modal->property("presented").toBool());
    EXPECT_EQ(h.actions->seen.back(), R"({"action":"cancelled"})");
    // The user's Escape closes without a handler.
    QTest::mouseClick(trigger, Qt::LeftButton);
    Host::settle();
    size_t sent = h.actions->seen.size();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(h.actions->seen.size(), sent);
}

// The confirm button takes the badge colour of its colour text; one that names no colour gives
// the accent, not the label colour (black under its white caption).
TEST(Modal, ConfirmButtonFill) {
    // The expected fill by token, read once the view is up (it feeds the desktop's palette in).
    const std::pair<const char *, const char *> cases[] = {
        {"danger", "danger"}, {"#22aa44", nullptr}, {"red", "accent"}, {"", "accent"}};
    for (const auto &[color, token] : cases) {
        Host h(std::string(R"({"type":"Modal","props":{"title":"T","confirm":true,"confirmLabel":"OK","color":")") +
               color + R"("},"trigger":{"type":"TestText","props":{"content":"open"}}})");
        const QRgb want = token ? themeColor(token).rgb() : qRgb(0x22, 0xaa, 0x44);
        QTest::mouseClick(h.at("ui.trigger"), Qt::LeftButton);
        Host::settle();
        QAbstractButton *ok = partButton(h, "confirm");
        ASSERT_TRUE(ok && ok->isVisible()) << color;
        QImage img = ok->grab().toImage();
        EXPECT_EQ(img.pixelColor(6, img.height() / 2).rgb(), want) << color;
    }
}

TEST(Modal, WithoutATriggerNeverOpens) {
    Host h(R"({"type":"Modal","props":{"title":"x"}})");
    SheetOverlay *sheet = h.first<SheetOverlay>();
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

TEST(Drawer, OpensFromTheStateClosesFromItsButtonAndFloatsInItsCorner) {
    Host h(R"({"type":"Page","children":[{"type":"Drawer","props":{"id":"d1","title":"Filters"},
               "trigger":{"type":"TestText","props":{"content":"open","className":"fixed bottom-4 right-4"}},
               "children":[{"type":"TestText","props":{"content":"inside"}}]}]})");
    SheetOverlay *sheet = h.first<SheetOverlay>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible());
    QRect trig = h.frame("ui.children[0].trigger");
    QRect drawer = h.frame("ui.children[0]");
    ASSERT_FALSE(trig.isEmpty());
    EXPECT_EQ(drawer.right() - trig.right(), 16);
    EXPECT_EQ(drawer.bottom() - trig.bottom(), 16);

    h.view->scope()->set("/state/_ui/drawers/d1", Value(true));
    Host::settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "medium,large");
    h.png("drawer_sheet");
    QTest::mouseClick(partButton(h, "close"), Qt::LeftButton);
    Host::settle();
    EXPECT_EQ(jsonPointerGet(Value(h.view->scope()->stateTree()), "/state/_ui/drawers/d1"), Value(false));
    EXPECT_FALSE(sheet->isVisible());

    // The trigger's tap opens it; the state closing it writes nothing more.
    QTest::mouseClick(h.at("ui.children[0].trigger"), Qt::LeftButton);
    Host::settle();
    EXPECT_TRUE(sheet->isVisible());
    h.view->scope()->set("/state/_ui/drawers/d1", Value(7));
    Host::settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(jsonPointerGet(Value(h.view->scope()->stateTree()), "/state/_ui/drawers/d1"), Value(7));
}
