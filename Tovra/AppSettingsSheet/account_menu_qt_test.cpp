#include "Tovra/AppSettingsSheet/account_menu_qt.h"

#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/AppSettingsSheet/settings_test_support.h"
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/main_thread.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QThreadPool>
#include <QToolBar>

#include <filesystem>

namespace tovra::host {
namespace {

using testing::FakeSettingsClient;
using testing::savePicture;
using testing::testApp;
using testing::waitUntil;

constexpr const char *kManifest =
    R"({"ok":true,"data":{"manifest":{"auth":{"groups":[{"fields":[{"key":"gh","type":"oauth","provider":"github"}]}]}}}})";

// A picture made here, handed back a turn later as the network would.
QImage face() {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(QColor(0x3b, 0x82, 0xf6));
    QPainter p(&img);
    p.setBrush(QColor(0xff, 0xd5, 0x80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(16, 8, 32, 32));
    p.drawEllipse(QRect(4, 40, 56, 48));
    return img;
}

struct Toolbar {
    bool app = (testApp(), true); // before any widget
    std::shared_ptr<FakeSettingsClient> client = std::make_shared<FakeSettingsClient>();
    std::vector<QString> fetched, opened;
    QToolBar bar;
    AccountToolbarMenu *menu = nullptr;
    QAction *action = nullptr;
    int signOuts = 0;

    explicit Toolbar(const std::string &status, bool showItem = true) {
        markMainThread();
        client->on("tovra.getManifest", [](const std::string &) { return std::optional<std::string>(kManifest); });
        client->data("oauth.status", status);
        auto loader = [this](const QString &url, std::function<void(QImage)> done) -> std::shared_ptr<void> {
            fetched.push_back(url);
            QTimer::singleShot(0, [done] { done(face()); });
            return std::make_shared<int>(0);
        };
        menu = new AccountToolbarMenu("wx", client, qtFormPlatform(), loader);
        menu->openUrl = [this](const QString &u) { opened.push_back(u); };
        menu->setOnSignOut([this] { ++signOuts; });
        bar.addAction("Reload");
        action = bar.addWidget(menu);
        menu->setToolbarAction(action);
        bar.resize(220, 36);
        bar.show();
        if (showItem)
            menu->show(); // the item comes on screen
    }
    ~Toolbar() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(client->mainThreadCalls(), 0);
    }
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (QAction *a : menu->accountMenu()->actions())
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    }
};

TEST(AccountToolbarMenu, ConnectedShowsThePictureAndTheMenu) {
    Toolbar t(R"({"connected":true,"account":{"login":"ann","name":"Ann","avatar_url":"https://pics.test/ann.png",)"
              R"("html_url":"https://git.test/ann"}})");
    ASSERT_TRUE(waitUntil([&] { return t.menu->hasPicture(); }));
    EXPECT_TRUE(t.action->isVisible());
    EXPECT_EQ(t.fetched, std::vector<QString>{"https://pics.test/ann.png"});
    EXPECT_EQ(t.menu->toolTip(), "Ann");
    EXPECT_EQ(t.items(), (std::vector<std::string>{"Ann", "@ann", "-", "Open profile", "-", "Sign out"}));
    t.menu->findChild<QAction *>("account.profile")->trigger();
    EXPECT_EQ(t.opened, std::vector<QString>{"https://git.test/ann"});

    // The picture: the toolbar, then the menu pulled down.
    savePicture(t.bar.grab(), "account_button.png");
    t.menu->accountMenu()->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    savePicture(t.menu->accountMenu()->grab(), "account_menu.png");
    t.menu->accountMenu()->hide();

    t.menu->findChild<QAction *>("account.sign_out")->trigger();
    ASSERT_TRUE(waitUntil([&] { return t.signOuts == 1; }));
    EXPECT_FALSE(t.action->isVisible());
}

TEST(AccountToolbarMenu, LoginOnlyAndNotConnected) {
    Toolbar t(R"({"connected":true,"account":{"login":"ann"}})");
    ASSERT_TRUE(waitUntil([&] { return t.action->isVisible(); }));
    EXPECT_EQ(t.menu->toolTip(), "ann");
    EXPECT_EQ(t.items(), (std::vector<std::string>{"ann", "@ann", "-", "Sign out"}));
    EXPECT_TRUE(t.fetched.empty());
    EXPECT_FALSE(t.menu->hasPicture()); // the person symbol

    Toolbar off(R"({"connected":false})");
    ASSERT_TRUE(waitUntil([&] { return off.client->sent().size() == 2; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(off.action->isVisible());
}

// Signed in before the window opens: the item is hidden, yet the toolbar coming on screen loads
// it, and it shows once loaded; each time the toolbar shows again it loads again.
TEST(AccountToolbarMenu, AHiddenItemLoadsWithItsToolbarAndShowsOnceLoaded) {
    Toolbar t(R"({"connected":true,"account":{"login":"ann"}})", false);
    ASSERT_TRUE(waitUntil([&] { return t.action->isVisible(); }));
    auto statuses = [&] {
        int n = 0;
        for (const auto &s : t.client->sent())
            n += s.action == "oauth.status";
        return n;
    };
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(statuses(), 1);
    t.bar.hide();
    t.client->data("oauth.status", R"({"connected":false})");
    t.bar.show();
    ASSERT_TRUE(waitUntil([&] { return !t.action->isVisible(); }));
    EXPECT_EQ(statuses(), 2);
}

} // namespace
} // namespace tovra::host
