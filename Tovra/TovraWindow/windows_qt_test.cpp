// The windows drawn with Qt, offscreen: tray labels and titles as pictures (written as PNG
// files beside the test binary), the content view with a native tovra, and the scene with
// the registry.
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "Tovra/TovraWindow/status_item_qt.h"
#include "Tovra/TovraWindow/window_test_support.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

#include <QMenu>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using namespace testing;
using native::Value;

class Env : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_window_qt";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QApplication(argc, argv);
        QObject *app = app_;
        setMainQueue([app](Task t) { QMetaObject::invokeMethod(app, std::move(t), Qt::QueuedConnection); });
    }
    void TearDown() override {
        setMainQueue(nullptr);
        delete app_;
    }

private:
    QApplication *app_ = nullptr;
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

std::vector<Value> nodes(const char *json) { return native::parseJSON(json)->asList(); }

// The ink rows of an image: which rows hold a visible pixel.
std::vector<bool> inkRows(const QImage &img) {
    std::vector<bool> rows(img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 20)
                rows[y] = true;
    return rows;
}

TEST(TrayLabelPictures, SizesAndColours) {
    QtLabelMeasurer m;
    EXPECT_EQ(TrayLabel::contentSize(nodes(R"([{"t":"bar","value":30}])"), 22, m), (Size{34, 6}));
    Size text = TrayLabel::contentSize(nodes(R"([{"t":"text","s":"88","size":40}])"), 22, m);
    EXPECT_EQ(text.height, 19); // 18.48 rounded up
    Size small = TrayLabel::contentSize(nodes(R"([{"t":"text","s":"8","size":10}])"), 22, m);
    EXPECT_LT(small.height, 14); // the ink of its glyphs only, never enlarged
    EXPECT_EQ(TrayLabel::contentSize(nodes(R"([{"t":"sparkline","values":[1,2,3,4,5]}])"), 22, m).width, 16);
    std::string sixty = R"([{"t":"sparkline","values":[)";
    for (int i = 0; i < 60; ++i)
        sixty += std::to_string(i % 7) + (i < 59 ? "," : "");
    sixty += "]}]";
    EXPECT_EQ(TrayLabel::contentSize(nodes(sixty.c_str()), 22, m).width, 64);

    auto label = nodes(R"([{"t":"hstack","children":[{"t":"bar","value":100,"color":"#ff0000"},
        {"t":"gauge","value":50,"max":200,"color":"green"},{"t":"text","s":"42%","color":"#0000ff"}]}])");
    Size sz = TrayLabel::contentSize(label, 22, m);
    QImage img = TrayLabelPainter::render(label, 22, sz, false);
    savePicture(img, "tray_label.png");
    ASSERT_EQ(img.width(), int(sz.width * 2));
    // The full bar is red where it stands: at the left, in the middle of the bar height.
    QColor bar = img.pixelColor(10, img.height() / 2);
    EXPECT_GT(bar.red(), 200);
    EXPECT_LT(bar.green(), 60);
    bool blue = false;
    for (int x = img.width() - 30; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (QColor c = img.pixelColor(x, y); c.alpha() > 200 && c.blue() > 200 && c.red() < 60)
                blue = true;
    EXPECT_TRUE(blue); // the text in its hex colour
}

TEST(TrayLabelPictures, TitlesOneAndTwoLines) {
    QImage two = TrayLabelPainter::renderTitle("12:00\nCPU 4%", 22);
    savePicture(two, "tray_title_two_lines.png");
    auto rows = inkRows(two);
    int bands = 0;
    for (size_t y = 0; y < rows.size(); ++y)
        bands += rows[y] && (y == 0 || !rows[y - 1]);
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(two.height(), 44); // the bar height at two pixels per point
    QImage blank = TrayLabelPainter::renderTitle("\n\n", 22);
    EXPECT_EQ(blank.width(), 2); // one point
    EXPECT_TRUE(TrayLabelPainter::renderSparkline(R"({"values":[3]})").isNull());
    EXPECT_EQ(TrayLabelPainter::renderSparkline(R"({"values":[1,2]})").width(), 40);   // 20 pt
    EXPECT_EQ(TrayLabelPainter::renderSparkline(R"({"values":[)" "1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,"
                                                "1,2,3,4,5,6,7,8,9,0]}").width(), 72); // 30 values: 36 pt
}

struct QtWindows : ::testing::Test {
    QtWindows() : store(dir.path + "/w.json", 3600) {
        user->listReply = R"({"ok":true,"data":[{"id":"nat","name":"Nat","renderer":"native","has_settings":true},)"
                          R"({"id":"clock","name":"Clock","ui":{"type":"Tray"}}]})";
        RegistryPlatform p;
        p.userClient = [this]() -> std::shared_ptr<TovraClient> { return user; };
        p.makeLocalClient = [this]() -> std::shared_ptr<TovraClient> {
            auto c = std::make_shared<WindowFakeClient>();
            c->replies = {{"tovra.getUi", R"({"ok":true,"data":)" + ui + "}"}};
            made.push_back(c);
            return c;
        };
        p.postOpenWindow = [this](const TovraWindowKey &k) { scene->openWindow(k); };
        p.makeStatusItem = [this](const TovraEntry &e, std::shared_ptr<TovraClient> c, const std::string &s) {
            auto item = std::make_unique<QtStatusItem>(e, std::move(c), s, reg.get());
            items.push_back(item.get());
            return std::unique_ptr<StatusItem>(std::move(item));
        };
        p.background = [](Task t) { t(); };
        reg = std::make_unique<TovraWindowRegistry>(std::move(p), store, lifecycle);
        scene = std::make_unique<TovraWindowScene>(*reg);
        painted = QObject::connect(&native::NativeNotifications::shared(), &native::NativeNotifications::painted,
                                   [this](const QString &a) { reg->painted(a.toStdString()); });
    }
    ~QtWindows() override {
        QObject::disconnect(painted);
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
    }
    // The tree every native window is served.
    std::string ui = R"({"type":"Text","props":{"content":"hi"}})";
    TempDir dir;
    OpenWindowsStore store;
    RendererLifecycle lifecycle;
    std::shared_ptr<WindowFakeClient> user = std::make_shared<WindowFakeClient>();
    std::vector<std::shared_ptr<WindowFakeClient>> made;
    std::vector<QtStatusItem *> items;
    std::unique_ptr<TovraWindowRegistry> reg;
    std::unique_ptr<TovraWindowScene> scene;
    QMetaObject::Connection painted;
};

TEST_F(QtWindows, ANativeWindowOpensPaintsAndRegisters) {
    LogCapture log;
    resetPickLog();
    ASSERT_TRUE(reg->openWindow("nat", "default"));
    TovraMainWindow *w = scene->window({"nat", "default", std::nullopt});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(native::waitFor([&] { return lifecycle.paintCount("nat") > 0; }));
    EXPECT_TRUE(log.has("pick app=nat scope=default resolved=native (manifest=native override=nil initial=nil)"));
    ASSERT_EQ(reg->entries().count("nat"), 1u);
    EXPECT_EQ(w->windowTitle(), "Nat");
    EXPECT_EQ(w->minimumSize(), QSize(280, 320));
    EXPECT_EQ(lifecycle.phase("nat"), RenderPhase::started);
    EXPECT_TRUE(store.frame("nat").has_value());
    EXPECT_FALSE(reg->entries().at("nat").appleHost.expired());
    savePicture(w->grab().toImage(), "native_window.png");

    // The toolbar of a tovra with settings.
    TovraContentView *c = w->content();
    QStringList texts;
    for (QAction *a : c->toolbar()->actions())
        texts << a->text();
    // The menu's label asks the runtime, not the entry: the fake runtime answers nothing. The
    // account item follows Settings, hidden while no account is connected.
    EXPECT_EQ(texts, (QStringList{"Reload", "Web", "Pin", "Settings", ""}));
    EXPECT_FALSE(c->toolbar()->actions().back()->isVisible());
    EXPECT_EQ(c->toolbar()->actions()[0]->shortcut(), QKeySequence("Ctrl+R"));
    // Drawn as a desktop toolbar: each item a symbol with its label, and its help as a tooltip.
    EXPECT_EQ(c->toolbar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QStringList tips;
    for (QAction *a : c->toolbar()->actions()) {
        if (a->text().isEmpty())
            continue; // the account menu draws itself
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        tips << a->toolTip();
    }
    EXPECT_EQ(tips, (QStringList{"Reload (Ctrl+R)", "Switch renderer (Auto / Web / Native)", "Keep window on top",
                                 "App settings"}));
    QMenu *renderers = c->toolbar()->actions()[1]->menu();
    ASSERT_NE(renderers, nullptr);
    // Only the renderer in use carries the checkmark: the symbol's ink, not a blank.
    auto inked = [](QAction *a) {
        QImage img = a->icon().pixmap(16, 16).toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 0)
                    return true;
        return false;
    };
    EXPECT_EQ(renderers->actions()[0]->text(), "Auto");
    EXPECT_TRUE(inked(renderers->actions()[0]));
    EXPECT_FALSE(inked(renderers->actions()[1]));
    EXPECT_FALSE(inked(renderers->actions()[2]));

    // Native, Web, Native: the second Native reuses the first host.
    auto first = c->box().host;
    c->setRendererOverride("native");
    c->setRendererOverride("web");
    EXPECT_NE(c->currentRenderer(), "native");
    c->setRendererOverride("native");
    EXPECT_EQ(c->box().host, first);
    first.reset();
    EXPECT_EQ(made[0]->count("openWindow"), 1); // one attachment

    c->model().togglePin();
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);

    int hidden = made[0]->count("inproc", R"("visible":false)"), shown = made[0]->count("inproc", R"("visible":true)");
    w->showMinimized();
    ASSERT_TRUE(native::waitFor([&] { return made[0]->count("inproc", R"("visible":false)") == hidden + 1; }));
    w->showNormal();
    ASSERT_TRUE(native::waitFor([&] { return made[0]->count("inproc", R"("visible":true)") == shown + 1; }));

    w->close();
    ASSERT_TRUE(native::waitFor([&] { return reg->entries().empty(); }));
    EXPECT_EQ(store.frame("nat"), std::nullopt);
    ASSERT_TRUE(native::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed window goes
        return made[0]->count("closeWindow") == 1; // and its host detaches
    }));
    EXPECT_EQ(made[0]->count("dispatch", "runtime.quit_app"), 1);
}

// A tovra whose required auth value is missing shows the login gate in place of its content
// (which is then hidden, so no tap reaches it) until a check finds it set up; its own
// needs_auth, reported as a state change, brings the gate back.
TEST_F(QtWindows, ATovraThatNeedsSetupShowsTheGateInPlaceOfItsContent) {
    const std::string manifest = R"({"ok":true,"data":{"manifest":{"name":"Nat","auth":{"groups":[{"fields":[)"
                                 R"({"key":"user","label":"User","required":true}]}]}}}})";
    auto answer = [&](const char *user) {
        for (auto &c : made)
            c->setReplies({{"tovra.getUi", R"({"ok":true,"data":)" + ui + "}"},
                           {"tovra.getManifest", manifest},
                           {"settings.get", std::string(R"({"ok":true,"data":{"value":)") + user + "}}"}});
    };
    ASSERT_TRUE(reg->openWindow("nat", "default"));
    TovraMainWindow *w = scene->window({"nat", "default", std::nullopt});
    ASSERT_NE(w, nullptr);
    TovraContentView *c = w->content();
    answer("null");
    c->recheckSetup(); // the first show's check may have run before the answers were set
    ASSERT_TRUE(native::waitFor([&] { return c->loginGate() != nullptr; }));
    EXPECT_TRUE(c->needsSetup());
    EXPECT_TRUE(c->rendererWidget()->isHidden());
    ASSERT_TRUE(native::waitFor([&] { return c->loginGate()->findChild<QWidget *>("gate.user") != nullptr; }));
    savePicture(w->grab().toImage(), "login_gate_window.png");

    answer(R"("bob")");
    c->recheckSetup();
    ASSERT_TRUE(native::waitFor([&] { return c->loginGate() == nullptr; }));
    EXPECT_FALSE(c->rendererWidget()->isHidden());

    for (auto &m : made)
        m->setSnapshot(R"({"state":{"needs_auth":true}})");
    native::NativeNotifications::shared().postStateChanged("nat", "/state/needs_auth");
    ASSERT_TRUE(native::waitFor([&] { return c->loginGate() != nullptr; }));
    // A change elsewhere in the state asks nothing.
    for (auto &m : made)
        m->setSnapshot(R"({"state":{"needs_auth":false}})");
    native::NativeNotifications::shared().postStateChanged("nat", "/state/count");
    QCoreApplication::processEvents();
    EXPECT_NE(c->loginGate(), nullptr);
    native::NativeNotifications::shared().postStateChanged("nat", "/state/needs_auth");
    ASSERT_TRUE(native::waitFor([&] { return c->loginGate() == nullptr; }));
    w->close();
    ASSERT_TRUE(native::waitFor([&] { return reg->entries().empty(); }));
}

// In a popover the content stays and a banner above it says that setup is needed.
TEST_F(QtWindows, APopoverShowsASetupBannerAboveItsContent) {
    TovraEntry app;
    app.id = "nat";
    app.name = "Nat";
    app.hasSettings = true;
    auto client = std::make_shared<WindowFakeClient>();
    client->replies = {{"tovra.getUi", R"({"ok":true,"data":)" + ui + "}"}};
    client->snapshot = R"({"state":{"needs_auth":true}})";
    TovraContentView c(app, client, "default", true, "native", std::nullopt, nullptr);
    c.show();
    ASSERT_TRUE(native::waitFor([&] { return c.needsSetup(); }));
    auto *banner = c.findChild<QLabel *>("setup.banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(c.loginGate(), nullptr);
    EXPECT_FALSE(c.rendererWidget()->isHidden());
    client->setSnapshot(R"({"state":{}})");
    c.recheckSetup();
    ASSERT_TRUE(native::waitFor([&] { return !c.needsSetup(); }));
    EXPECT_FALSE(banner->isVisible());
}

// A view that raises one label into the window's toolbar and takes it back when it goes, as the
// tabs' toolbar form does.
class ToolbarItemView final : public native::ComponentView {
public:
    explicit ToolbarItemView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        item_ = new QLabel("item", widget());
        item_->setObjectName("test-toolbar-item");
    }
    ~ToolbarItemView() override {
        if (raised_)
            context().chrome->setToolbarItem(nullptr);
        delete item_.data();
    }
    void applyProps(const native::Object &, const std::vector<std::string> &) override {}
    void renderChildren(native::Reconciler &, const native::Node &, const native::Object &) override {
        if (!raised_ && context().chrome && context().chrome->setToolbarItem) {
            context().chrome->setToolbarItem(item_);
            raised_ = true;
        }
    }

private:
    QPointer<QLabel> item_;
    bool raised_ = false;
};

TEST_F(QtWindows, SwitchingRenderersLeavesOneToolbarItemHolder) {
    native::DispatchTable::shared().registerExtra(
        "TestToolbarItem", [](QWidget *parent) { return std::make_unique<ToolbarItemView>(parent); });
    ui = R"({"type":"TestToolbarItem"})";
    ASSERT_TRUE(reg->openWindow("nat", "default"));
    TovraMainWindow *w = scene->window({"nat", "default", std::nullopt});
    ASSERT_NE(w, nullptr);
    TovraContentView *c = w->content();
    QToolBar *bar = c->toolbar();
    auto holders = [&] {
        int n = 0;
        for (QAction *a : bar->actions())
            n += qobject_cast<QWidgetAction *>(a) != nullptr && bar->widgetForAction(a) &&
                 bar->widgetForAction(a)->objectName() != "toolbar.account";
        return n;
    };
    auto itemShown = [&] {
        auto *item = bar->findChild<QLabel *>("test-toolbar-item");
        return item && item->isVisible();
    };
    ASSERT_TRUE(native::waitFor(itemShown));
    EXPECT_EQ(holders(), 1);
    for (int round = 0; round < 3; ++round) {
        c->setRendererOverride("web");
        EXPECT_EQ(holders(), 0) << round;
        EXPECT_EQ(bar->findChild<QLabel *>("test-toolbar-item"), nullptr);
        c->setRendererOverride("native");
        ASSERT_TRUE(native::waitFor(itemShown)) << round;
        EXPECT_EQ(holders(), 1) << round;
    }
    w->close();
    ASSERT_TRUE(native::waitFor([&] { return reg->entries().empty(); }));
}

TEST_F(QtWindows, ATrayTovraGetsAnItemWithAPopover) {
    ASSERT_TRUE(reg->openWindow("clock", "default"));
    ASSERT_EQ(items.size(), 1u);
    QtStatusItem *item = items[0];
    EXPECT_FALSE(item->popoverShown());
    reg->menubar("clock", "default")->buttonPressed(false);
    ASSERT_TRUE(native::waitFor([&] { return item->popoverShown(); }));
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::started);
    reg->trayUpsert({.appId = "clock", .title = "9:41\nMon"}, "default");
    EXPECT_FALSE(item->buttonImage().isNull());
    savePicture(item->buttonImage(), "tray_button.png");
    reg->trayUpsert({.appId = "clock", .title = "", .icon = "no-such-symbol-anywhere"}, "default");
    EXPECT_TRUE(item->buttonImage().isNull());
    reg->trayUpsert({.appId = "clock", .title = "", .icon = "magnifyingglass", .iconColor = "red"}, "default");
    ASSERT_FALSE(item->buttonImage().isNull());
    savePicture(item->buttonImage(), "tray_symbol.png");
    bool red = false;
    for (int x = 0; x < item->buttonImage().width(); ++x)
        for (int y = 0; y < item->buttonImage().height(); ++y)
            if (QColor c = item->buttonImage().pixelColor(x, y); c.alpha() > 200 && c.red() > 200 && c.green() < 100)
                red = true;
    EXPECT_TRUE(red);
    reg->menubar("clock", "default")->buttonPressed(true);
    ASSERT_NE(item->lastMenu(), nullptr);
    EXPECT_EQ(item->lastMenu()->actions().size(), 1); // Quit
    EXPECT_FALSE(item->popoverShown());
    reg->trayRemove("clock", "default");
    EXPECT_EQ(lifecycle.phase("clock"), RenderPhase::destroyed);
}

TEST_F(QtWindows, AFramelessDarkRemoteStyleWindowStaysShown) {
    TovraEntry e;
    e.id = "nat";
    e.name = "Nat";
    e.renderer = "native";
    TovraWindowKey key{"nat", "remote:x.sock", std::string("native")};
    auto client = std::make_shared<WindowFakeClient>();
    client->replies = {{"tovra.getUi", R"({"ok":true,"data":{"type":"Text"}})"}};
    reg->storeContext(key, WindowContext{e, client, key.scope, key.renderer, std::string("/tmp/x.sock"), std::nullopt, true,
                                         std::string("dark")});
    scene->openWindow(key);
    TovraMainWindow *w = scene->window(key);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(native::waitFor([&] { return reg->entries().count("nat") == 1; }));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->isVisible());
    EXPECT_LT(w->palette().color(QPalette::Window).lightness(), 100);
    EXPECT_FALSE(reg->entries().at("nat").window->closable()); // closed directly, not asked
}

TEST_F(QtWindows, NamedWindowsOpenOnceWithTheirTitles) {
    scene->openNamed("store");
    scene->openNamed("store");
    ASSERT_NE(scene->named("store"), nullptr);
    EXPECT_EQ(scene->named("store")->windowTitle(), "Tovras");
    scene->openNamed("tovra-settings", std::string("default\x01notes"));
    EXPECT_EQ(scene->named("tovra-settings", std::string("default\x01notes"))->windowTitle(), "Settings");
    int tops = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        tops += w->isVisible() && w->objectName() == "window-store";
    EXPECT_EQ(tops, 1);
}

} // namespace
} // namespace tovra::host
