// The trigger's tap: on the trigger's own area, not through the controls inside it, and not
// at all for a Button trigger.
#include "TovraNativeRuntime/components/overlays/conditional_tap.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tovra::native;

TEST(ConditionalTap, TapsOnTheTriggerAreaOnly) {
    QWidget card;
    auto *box = new QVBoxLayout(&card);
    auto *inner = new QPushButton("inner", &card);
    box->addWidget(inner);
    box->addStretch(1);
    card.resize(200, 200);
    card.show();
    int opened = 0, clicked = 0;
    QObject::connect(inner, &QPushButton::clicked, [&] { ++clicked; });
    auto *tap = new ConditionalTapGesture(&card, [&] { ++opened; }, true);

    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 180));
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(100, 180));
    EXPECT_EQ(opened, 1);
    // Pressed inside, released outside: no tap.
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(100, 180));
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(opened, 1);
    tap->setEnabled(false);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 180));
    EXPECT_EQ(opened, 1);

    EXPECT_FALSE(ConditionalTapGesture::wantedFor("Button"));
    for (const char *t : {"button", "Card", "Icon", "Text"})
        EXPECT_TRUE(ConditionalTapGesture::wantedFor(t)) << t;
}
