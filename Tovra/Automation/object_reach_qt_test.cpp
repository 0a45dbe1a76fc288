#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/native_input_qt.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Launcher/qt_test_app.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

// A tovra window as the host builds it: a toolbar and a sheet of the host's, the renderer's
// node widgets, a menu, and controls a person cannot use (hidden, disabled, out of reach).
struct Window {
    QWidget w;
    QToolBar *bar = new QToolBar(&w);
    QAction *settings = bar->addAction("Settings");
    QDialog *sheet = new QDialog(&w);
    QCheckBox *dark = new QCheckBox("Dark", sheet);
    QLineEdit *name = new QLineEdit(sheet);
    QPlainTextEdit *notes = new QPlainTextEdit(sheet);
    QComboBox *size = new QComboBox(sheet);
    QPushButton *hidden = new QPushButton("Hidden", sheet);
    QPushButton *disabled = new QPushButton("Disabled", sheet);
    QPushButton *node = new QPushButton("Node", &w);
    QMenu *menu = new QMenu(&w);
    QAction *signOut = menu->addAction("Sign out");
    QDialog *confirm = new QDialog(&w);
    QPushButton *approve = new QPushButton("Approve", confirm);
    int settingsHits = 0, nodeHits = 0, signOuts = 0, approvals = 0, submits = 0, areaSubmits = 0;
    QString picked;

    Window() {
        markHostControls(bar);
        markHostControls(sheet);
        markHostControls(menu);
        markOutOfReach(confirm);
        settings->setObjectName("toolbar.settings");
        dark->setObjectName("sheet.settings.dark");
        name->setObjectName("sheet.settings.name");
        notes->setObjectName("sheet.settings.notes");
        size->setObjectName("sheet.settings.size");
        size->addItem("Small", "s");
        size->addItem("Large", "l");
        hidden->setObjectName("sheet.hidden");
        hidden->hide();
        disabled->setObjectName("sheet.disabled");
        disabled->setEnabled(false);
        node->setObjectName("ui.children[0]");
        signOut->setObjectName("account.signout");
        approve->setObjectName("install.approve");
        auto *l = new QVBoxLayout(sheet);
        for (QWidget *c : std::initializer_list<QWidget *>{dark, name, notes, size, hidden, disabled})
            l->addWidget(c);
        QObject::connect(settings, &QAction::triggered, [this] { ++settingsHits; });
        QObject::connect(node, &QPushButton::clicked, [this] { ++nodeHits; });
        QObject::connect(signOut, &QAction::triggered, [this] { ++signOuts; });
        QObject::connect(approve, &QPushButton::clicked, [this] { ++approvals; });
        QObject::connect(name, &QLineEdit::returnPressed, [this] { ++submits; });
        QObject::connect(size, &QComboBox::activated, [this](int i) { picked = size->itemData(i).toString(); });
        notes->installEventFilter(&filter);
        filter.onCtrlReturn = [this] { ++areaSubmits; };
        w.show();
        sheet->open();
        confirm->show();
    }

    struct Filter : QObject {
        std::function<void()> onCtrlReturn;
        bool eventFilter(QObject *, QEvent *e) override {
            auto *k = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(e) : nullptr;
            if (k && k->key() == Qt::Key_Return && (k->modifiers() & Qt::ControlModifier))
                onCtrlReturn();
            return false;
        }
    } filter;
};

TEST(ObjectReach, HostControlsAnswerOnlyWhenAllowed) {
    testing::testApp();
    Window t;
    // Without host controls only the renderer's nodes are there.
    EXPECT_FALSE(reachTap(&t.w, "toolbar.settings", false));
    EXPECT_FALSE(reachTap(&t.w, "sheet.settings.dark", false));
    EXPECT_FALSE(reachFill(&t.w, "sheet.settings.name", "Ann", false));
    EXPECT_FALSE(reachTap(&t.w, "account.signout", false));
    EXPECT_TRUE(reachTap(&t.w, "ui.children[0]", false));
    EXPECT_EQ(t.settingsHits, 0);
    EXPECT_FALSE(t.dark->isChecked());
    EXPECT_EQ(t.nodeHits, 1);

    EXPECT_TRUE(reachTap(&t.w, "toolbar.settings", true));
    EXPECT_EQ(t.settingsHits, 1);
    EXPECT_TRUE(reachTap(&t.w, "sheet.settings.dark", true));
    EXPECT_TRUE(t.dark->isChecked()) << "a check box toggles";
    EXPECT_TRUE(reachTap(&t.w, "account.signout", true)) << "a menu's action, its menu closed";
    EXPECT_EQ(t.signOuts, 1);

    // Hidden, disabled and out-of-reach controls are no target, whatever the caller allows.
    EXPECT_FALSE(reachTap(&t.w, "sheet.hidden", true));
    EXPECT_FALSE(reachTap(&t.w, "sheet.disabled", true));
    EXPECT_FALSE(reachTap(&t.w, "install.approve", true));
    EXPECT_EQ(t.approvals, 0);
    t.settings->setEnabled(false);
    EXPECT_FALSE(reachTap(&t.w, "toolbar.settings", true));
    t.sheet->setEnabled(false);
    EXPECT_FALSE(reachTap(&t.w, "sheet.settings.dark", true)) << "a disabled sheet disables its rows";
    t.sheet->setEnabled(true);
    t.sheet->hide();
    EXPECT_FALSE(reachTap(&t.w, "sheet.settings.dark", true)) << "a closed sheet holds no target";
    EXPECT_FALSE(reachTap(nullptr, "ui.children[0]", true));
    EXPECT_FALSE(reachTap(&t.w, "", true));
}

TEST(ObjectReach, FillsTypeAndSubmitOrPickAnItem) {
    testing::testApp();
    Window t;
    EXPECT_TRUE(reachFill(&t.w, "sheet.settings.name", "Ann", true));
    EXPECT_EQ(t.name->text(), "Ann");
    EXPECT_EQ(t.submits, 1) << "then Return";
    EXPECT_TRUE(reachFill(&t.w, "sheet.settings.notes", "two\nlines", true));
    EXPECT_EQ(t.notes->toPlainText(), "two\nlines");
    EXPECT_EQ(t.areaSubmits, 1);
    EXPECT_TRUE(reachFill(&t.w, "sheet.settings.size", "l", true)) << "by the item's value";
    EXPECT_EQ(t.picked, "l");
    EXPECT_TRUE(reachFill(&t.w, "sheet.settings.size", "Small", true)) << "or its text";
    EXPECT_EQ(t.picked, "s");
    EXPECT_FALSE(reachFill(&t.w, "sheet.settings.size", "Huge", true));
    EXPECT_FALSE(reachFill(&t.w, "sheet.settings.dark", "x", true)) << "a check box takes no text";
    t.name->setReadOnly(true);
    EXPECT_FALSE(reachFill(&t.w, "sheet.settings.name", "Bob", true));
    EXPECT_EQ(t.name->text(), "Ann");
}

// A number for a slider or spin box is taken within its range, as a person could drag or type
// it; one without an int (past its range, infinite, not a number) is clamped or refused.
TEST(ObjectReach, NumbersStayInTheControlsRange) {
    testing::testApp();
    Window t;
    auto *slider = new QSlider(Qt::Horizontal, t.sheet);
    auto *spin = new QSpinBox(t.sheet);
    slider->setObjectName("sheet.slider");
    spin->setObjectName("sheet.spin");
    slider->setRange(0, 100);
    spin->setRange(-5, 5);
    slider->show();
    spin->show();
    struct Case {
        const char *value;
        bool filled;
        int slider, spin;
    } cases[] = {
        {"40", true, 40, 5},   {"-2", true, 0, -2},       {"1e300", true, 100, 5}, {"3000000000", true, 100, 5},
        {"-1e300", true, 0, -5}, {"inf", false, 0, -5}, {"nan", false, 0, -5},   {"ten", false, 0, -5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reachFill(&t.w, "sheet.slider", c.value, true), c.filled) << c.value;
        EXPECT_EQ(reachFill(&t.w, "sheet.spin", c.value, true), c.filled) << c.value;
        EXPECT_EQ(slider->value(), c.slider) << c.value;
        EXPECT_EQ(spin->value(), c.spin) << c.value;
    }
}

// The native taps of the automation verbs see the host's controls under the test reach only.
TEST(ObjectReach, AFrameIsPressedAtItsControlAndAMenuLendsTheActionsAddedToIt) {
    testing::testApp();
    QWidget w;
    auto *frame = new QWidget(&w); // a node drawn as a frame around its header
    frame->setObjectName("ui.children[0]");
    auto *header = new QPushButton("Header", frame);
    frame->setProperty(kPressProperty, QVariant::fromValue<QObject *>(header));
    int headerHits = 0, itemHits = 0;
    QObject::connect(header, &QPushButton::clicked, [&] { ++headerHits; });
    // A menu item's action lives with its node's widget, which the menu does not hold.
    auto *holder = new QWidget(&w);
    holder->hide();
    auto *item = new QAction("Item", holder);
    item->setObjectName("ui.children[1].children[0]");
    QObject::connect(item, &QAction::triggered, [&] { ++itemHits; });
    auto *menu = new QMenu(&w);
    menu->addAction(item);
    w.show();

    EXPECT_TRUE(reachTap(&w, "ui.children[0]", false));
    EXPECT_EQ(headerHits, 1) << "the header, not the frame, is pressed";
    header->setEnabled(false);
    EXPECT_FALSE(reachTap(&w, "ui.children[0]", false)) << "a disabled header is no press";
    EXPECT_EQ(headerHits, 1);

    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(reachTap(&w, "ui.children[1].children[0]", false));
    EXPECT_EQ(itemHits, 1);
    EXPECT_FALSE(menu->isVisible()) << "the menu closes as under a click";
    item->setEnabled(false);
    EXPECT_FALSE(reachTap(&w, "ui.children[1].children[0]", false));
}

TEST(ObjectReach, NativeTapsFollowTheTestReach) {
    testing::testApp();
    Window t;
    setTestReachForTesting(false);
    EXPECT_FALSE(nativeTapIn(&t.w, "toolbar.settings"));
    EXPECT_FALSE(nativeFillIn(&t.w, "sheet.settings.name", "x"));
    setTestReachForTesting(true);
    EXPECT_TRUE(nativeTapIn(&t.w, "toolbar.settings"));
    EXPECT_TRUE(nativeFillIn(&t.w, "sheet.settings.name", "x"));
    setTestReachForTesting(std::nullopt);
    EXPECT_EQ(t.settingsHits, 1);
}

} // namespace
} // namespace tovra::host
