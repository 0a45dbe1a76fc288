#include "Tovra/Automation/native_input_qt.h"
#include "Tovra/Launcher/qt_test_app.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

TEST(NativeInput, ATapPressesOnlyTheTargetWindowsWidget) {
    testing::testApp();
    QWidget a, b;
    int clicksA = 0, clicksB = 0;
    auto *ba = new QPushButton("A", &a);
    ba->setObjectName("ui.children[0]");
    auto *bb = new QPushButton("B", &b);
    bb->setObjectName("ui.children[0]");
    QObject::connect(ba, &QPushButton::clicked, [&] { ++clicksA; });
    QObject::connect(bb, &QPushButton::clicked, [&] { ++clicksB; });
    EXPECT_TRUE(nativeTapIn(&b, "ui.children[0]"));
    EXPECT_EQ(clicksA, 0);
    EXPECT_EQ(clicksB, 1);
    EXPECT_FALSE(nativeTapIn(&a, "ui.children[9]"));
    EXPECT_FALSE(nativeTapIn(nullptr, "ui.children[0]"));
    bb->setEnabled(false);
    EXPECT_FALSE(nativeTapIn(&b, "ui.children[0]"));
}

TEST(NativeInput, ScrollsTheTallestAreaWithinItsContent) {
    testing::testApp();
    QWidget w;
    auto *layout = new QVBoxLayout(&w);
    auto *small = new QScrollArea;
    auto *smallContent = new QLabel("small");
    smallContent->setFixedHeight(400);
    small->setWidget(smallContent);
    small->setFixedHeight(80);
    auto *tall = new QScrollArea;
    auto *content = new QLabel("tall");
    content->setFixedSize(100, 1000);
    tall->setWidget(content);
    tall->setFixedHeight(200);
    layout->addWidget(small);
    layout->addWidget(tall);
    w.resize(300, 320);
    w.show();
    QScrollBar *bar = tall->verticalScrollBar();
    int max = bar->maximum();
    ASSERT_GT(max, 500);
    EXPECT_TRUE(nativeScrollIn(&w, "by", 120, std::nullopt));
    EXPECT_EQ(bar->value(), 120);
    EXPECT_EQ(small->verticalScrollBar()->value(), 0) << "the tallest area scrolls";
    EXPECT_TRUE(nativeScrollIn(&w, "by", -1e9, std::nullopt));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(nativeScrollIn(&w, "bottom", 0, std::nullopt));
    EXPECT_EQ(bar->value(), max);
    EXPECT_FALSE(nativeScrollIn(&w, "sideways", 10, std::nullopt));
    EXPECT_FALSE(nativeScrollIn(&w, "into", 0, std::nullopt));
    EXPECT_TRUE(nativeScrollIn(&w, "top", 0, std::nullopt));
    EXPECT_EQ(bar->value(), 0);
    QWidget none;
    EXPECT_FALSE(nativeScrollIn(&none, "by", 10, std::nullopt));
}

} // namespace
} // namespace tovra::host
