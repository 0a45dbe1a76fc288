#include "Tovra/Launcher/launcher_panel_qt.h"

#include <QFontInfo>
#include <QLabel>
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Launcher/recorder_field_qt.h"
#include "Tovra/Runtime/test_support.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::testApp;
using testing::waitUntil;

TEST(RecorderField, RecordsBeepsKeepsAndClears) {
    testApp();
    LogCapture log;
    QWidget window;
    auto *field = new RecorderField(&window);
    int cleared = 0;
    std::vector<HotkeyValue> captured;
    field->model().onCapture = [&](HotkeyValue v) { captured.push_back(v); };
    field->model().onClear = [&] { ++cleared; };
    window.show();
    window.activateWindow();
    auto focus = [&] {
        field->setFocus(Qt::MouseFocusReason);
        return waitUntil([&] { return field->model().recording; });
    };
    EXPECT_EQ(field->labelText(), "Click to record");
    ASSERT_TRUE(focus());
    EXPECT_EQ(field->labelText(), "Press shortcut\u2026");
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(log.has("[hotkey] recorder: a shortcut needs a modifier"));
    EXPECT_TRUE(field->model().recording) << "a bare key keeps recording";
    QTest::keyClick(field, Qt::Key_A, Qt::ShiftModifier);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], (HotkeyValue{0, 0x200}));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->labelText(), "Shift+A");

    ASSERT_TRUE(focus());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->model().value, (HotkeyValue{0, 0x200}));
    ASSERT_TRUE(focus());
    QTest::keyClick(field, Qt::Key_F1, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(field->model().value, (HotkeyValue{122, 0x1100}));
    ASSERT_TRUE(focus());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(field->model().value);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(cleared, 1);
}

std::vector<TovraEntry> someTovras() {
    std::vector<TovraEntry> out;
    for (auto [id, name] : {std::pair{"com.weather", "Weather"}, {"com.notes", "Notes"}, {"com.timer", "Egg Timer"}}) {
        TovraEntry e;
        e.id = id;
        e.name = name;
        out.push_back(e);
    }
    return out;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        LauncherPanel::shared().setSource({[this] { return ready_; }, [] { return someTovras(); },
                                           [this]() -> const TovraMRU & { return mru_; },
                                           [this](const std::string &id) { opened_.push_back(id); }});
    }
    void TearDown() override {
        LauncherPanel::shared().hide();
        LauncherPanel::shared().setSource({});
    }
    QLineEdit *search() { return LauncherPanel::shared().widget()->findChild<QLineEdit *>("launcher.search"); }
    QListWidget *list() { return LauncherPanel::shared().widget()->findChild<QListWidget *>("launcher.list"); }
    bool ready_ = true;
    TovraMRU mru_{{"com.timer"}};
    std::vector<std::string> opened_;
    LogCapture log_;
};

TEST_F(Launcher, SearchesMovesAndOpens) {
    ready_ = false;
    LauncherPanel::shared().show();
    EXPECT_FALSE(LauncherPanel::shared().visible());
    EXPECT_TRUE(log_.has("[launcher] no user runtime: beep"));
    ready_ = true;

    LauncherPanel::shared().toggle();
    ASSERT_TRUE(LauncherPanel::shared().visible());
    QWidget *w = LauncherPanel::shared().widget();
    EXPECT_EQ(w->size(), QSize(640, 380));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->data(Qt::UserRole).toString(), "com.timer") << "recently opened first";

    QTest::keyClicks(search(), "E");
    EXPECT_EQ(list()->count(), 3); // Weather, Notes and Egg Timer all hold an "e"
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(search(), Qt::Key_Down);
    EXPECT_EQ(list()->currentRow(), 2);
    QTest::keyClicks(search(), "a");
    EXPECT_EQ(list()->currentRow(), 0) << "typing returns to the first row";
    EXPECT_EQ(list()->count(), 1); // "ea": Weather
    QTest::keyClick(search(), Qt::Key_Up);
    EXPECT_EQ(list()->currentRow(), 0);
    QTest::keyClick(search(), Qt::Key_Return);
    EXPECT_FALSE(LauncherPanel::shared().visible());
    ASSERT_TRUE(waitUntil([&] { return !opened_.empty(); }));
    EXPECT_EQ(opened_, std::vector<std::string>{"com.weather"});

    // A fresh, empty search each time; escape and the toggle put it away.
    LauncherPanel::shared().show();
    EXPECT_EQ(search()->text(), "");
    EXPECT_EQ(list()->count(), 3);
    QTest::keyClicks(search(), "zzz");
    QTest::keyClick(search(), Qt::Key_Return);
    EXPECT_TRUE(LauncherPanel::shared().visible()) << "return with no results does nothing";
    QTest::keyClick(search(), Qt::Key_Escape);
    EXPECT_FALSE(LauncherPanel::shared().visible());
    LauncherPanel::shared().toggle();
    LauncherPanel::shared().toggle();
    EXPECT_FALSE(LauncherPanel::shared().visible());
    EXPECT_EQ(opened_.size(), 1u);
}

// Each row: the symbol, the name (plain text, even when it looks like markup) over the id in a
// small monospaced font, and the Return mark on the selected row alone, following the selection.
TEST_F(Launcher, RowsShowSymbolNameIdAndTheReturnMark) {
    LauncherPanel::shared().show();
    ASSERT_EQ(list()->count(), 3);
    auto row = [&](int i) { return list()->itemWidget(list()->item(i)); };
    auto mark = [&](int i) { return row(i)->findChild<QLabel *>("launcher.row.return"); };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(row(i), nullptr);
        auto *symbol = row(i)->findChild<QLabel *>("launcher.row.symbol");
        ASSERT_NE(symbol, nullptr);
        EXPECT_FALSE(symbol->pixmap().isNull());
        auto *name = row(i)->findChild<QLabel *>("launcher.row.name");
        auto *id = row(i)->findChild<QLabel *>("launcher.row.id");
        ASSERT_TRUE(name && id);
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        EXPECT_EQ(id->text(), list()->item(i)->data(Qt::UserRole).toString());
        EXPECT_EQ(id->font().pointSize(), 11);
        EXPECT_TRUE(QFontInfo(id->font()).fixedPitch());
        EXPECT_EQ(mark(i)->isVisibleTo(row(i)), i == 0) << i;
    }
    EXPECT_EQ(row(0)->findChild<QLabel *>("launcher.row.name")->text(), "Egg Timer");
    QTest::keyClick(search(), Qt::Key_Down);
    EXPECT_FALSE(mark(0)->isVisibleTo(row(0)));
    EXPECT_TRUE(mark(1)->isVisibleTo(row(1)));
    testing::savePicture(LauncherPanel::shared().widget()->grab(), "launcher_rows.png");
}

} // namespace
} // namespace tovra::host
