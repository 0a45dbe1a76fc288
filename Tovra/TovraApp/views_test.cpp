// The program's views drawn offscreen: the tray menu in Japanese and without a runtime, the
// icon set, and the activation policy following real windows. Pictures of the menu and the
// icons are written beside the test binary.
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Shell/activation_policy.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/TovraApp/locale_aware.h"
#include "Tovra/TovraApp/shell_platform.h"
#include "Tovra/TovraApp/tray_view.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovra::host {
namespace {

using testing::FakeClient;
using testing::TempDir;
using testing::savePicture;

QApplication &app() {
    static int argc = 1;
    static char name[] = "test_host_views";
    static char *argv[] = {name, nullptr};
    static QApplication *a = [] {
        markMainThread();
        auto *created = new QApplication(argc, argv);
        installMainQueueAndPolicy();
        return created;
    }();
    return *a;
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct TrayFixture {
    TempDir dir;
    std::optional<std::string> locale;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    bool ready = true;
    AppDelegate delegate{{[] {}, [this]() -> std::shared_ptr<TovraClient> { return ready ? client : nullptr; },
                          [this] { return dir.path; }}};
    TovraMRU mru;

    explicit TrayFixture(std::string listReply) {
        app();
        L10nPlatform p;
        p.environmentLocale = [this] { return locale; };
        p.tablesDir = TOVRA_SOURCE_RESOURCES;
        L10n::configure(std::move(p));
        client->reply = [listReply](const std::string &r) {
            return r.find("tovra.list") != std::string::npos ? listReply : std::string(R"({"ok":true,"data":null})");
        };
    }
    ~TrayFixture() { L10n::configure({}); }
};

std::vector<std::string> titles(const QMenu &menu) {
    std::vector<std::string> out;
    for (QAction *a : menu.actions()) {
        if (a->isSeparator())
            out.push_back("-");
        else if (auto *w = qobject_cast<QWidgetAction *>(a))
            out.push_back("!" + qobject_cast<QLabel *>(w->defaultWidget())->text().toStdString());
        else
            out.push_back(a->text().toStdString() +
                          (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString().toStdString()));
    }
    return out;
}

TEST(TrayView, TheMenuSpeaksTheInterfaceLanguage) {
    std::string list = R"({"ok":true,"data":[)";
    const char *names[] = {"Notes", "Clock", "Weather", "Timer", "Habits", "Budget", "Photos"};
    for (int i = 0; i < 7; ++i) {
        list += (i ? "," : "") + std::string(R"({"id":"t)") + std::to_string(i) + R"(","name":")" + names[i] + "\"";
        if (i == 0)
            list += R"(,"name_i18n":{"default":"Notes","ja":"メモ"})";
        list += "}";
    }
    list += "]}";
    TrayFixture f(list);
    f.locale = "ja";
    f.delegate.didFinishLaunching("", [] { return true; });
    TrayView tray(f.delegate, f.mru, "0.1.0", TOVRA_BUILT_RESOURCES, false);
    tray.rebuild();
    std::vector<std::string> want = {"メモ Ctrl+1", "Clock Ctrl+2", "Weather Ctrl+3", "Timer Ctrl+4", "Habits Ctrl+5",
                                     "その他の Tovra", "-", "Tovra を探す…", "設定… Ctrl+,", "-", "Tovra 0.1.0",
                                     "Tovra を終了 Ctrl+Q"};
    EXPECT_EQ(titles(tray.menu()), want);
    QMenu *more = tray.menu().actions()[5]->menu();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(titles(*more), (std::vector<std::string>{"Budget", "Photos"}));

    tray.menu().adjustSize();
    QImage shot = tray.menu().grab().toImage();
    EXPECT_GT(shot.height(), 200);
    savePicture(shot, "tray_menu_ja.png");
}

TEST(TrayView, WithoutARuntimeTheMenuShowsARedWarningAndQuit) {
    TrayFixture f(R"({"ok":true,"data":[]})");
    f.ready = false;
    f.delegate.didFinishLaunching("", [] { return false; });
    TrayView tray(f.delegate, f.mru, "0.1.0", TOVRA_BUILT_RESOURCES, false);
    tray.rebuild();
    EXPECT_EQ(titles(tray.menu()),
              (std::vector<std::string>{"!Runtime not available", "-", "Tovra 0.1.0", "Quit Tovra Ctrl+Q"}));
    auto *warning = qobject_cast<QWidgetAction *>(tray.menu().actions()[0]);
    ASSERT_NE(warning, nullptr);
    QLabel *label = qobject_cast<QLabel *>(warning->defaultWidget());
    label->adjustSize();
    QImage shot = label->grab().toImage();
    bool red = false;
    for (int y = 0; y < shot.height() && !red; ++y)
        for (int x = 0; x < shot.width() && !red; ++x) {
            QColor c = shot.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_TRUE(red);
    tray.menu().adjustSize();
    savePicture(tray.menu().grab(), "tray_menu_no_runtime.png");
}

TEST(IconSet, TheHostsSymbolsAreInTheSetAndTheTrayIconLoads) {
    app();
    const char *symbols[] = {"square.grid.2x2", "macwindow", "globe",       "magnifyingglass", "arrow.clockwise",
                             "gearshape.fill",  "pin.fill",  "shippingbox", "xmark.circle.fill", "person.crop.circle"};
    QImage sheet(40 * 10, 40, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int i = 0;
    for (const char *s : symbols) {
        ASSERT_TRUE(tovra::icons::hasIcon(s)) << s;
        painter.drawPixmap(i++ * 40 + 4, 4, tovra::icons::iconPixmap(s, 32, Qt::black, 1));
    }
    painter.end();
    savePicture(sheet, "host_icons.png");
    EXPECT_FALSE(trayIcon(TOVRA_BUILT_RESOURCES).pixmap(18, 18).isNull());
    TempDir empty; // without the shipped image, the grid symbol
    EXPECT_FALSE(trayIcon(empty.path).pixmap(18, 18).isNull());
}

TEST(ActivationPolicyWindows, ClosingTheLastRegularWindowDemotes) {
    app();
    ActivationPolicyManager &policy = ActivationPolicyManager::shared();
    QWidget first, second, panel(nullptr, Qt::Tool);
    policy.promote();
    first.show();
    second.show();
    panel.show();
    settle();
    EXPECT_EQ(policy.policy(), ActivationPolicy::regular);
    first.close();
    settle();
    EXPECT_EQ(policy.policy(), ActivationPolicy::regular); // the second window is still there
    second.close();
    settle();
    EXPECT_EQ(policy.policy(), ActivationPolicy::accessory); // a tool panel keeps nothing alive
    panel.close();
}

TEST(LocaleAware, WidgetsFollowTheLanguageUntilTheyAreGone) {
    app();
    std::optional<std::string> env;
    std::string stored = "en";
    L10nPlatform p;
    p.environmentLocale = [&] { return env; };
    p.storedPreference = [&]() -> std::optional<std::string> { return stored; };
    p.storePreference = [&](const std::string &v) { stored = v; };
    L10n::configure(std::move(p));
    int rebuilds = 0;
    {
        QWidget view;
        localeAware(&view);
        observeLocaleChange(&view, [&] { ++rebuilds; });
        EXPECT_EQ(view.locale().language(), QLocale::English);
        L10n::setCurrent(LocalePreference::ja);
        EXPECT_EQ(view.locale().language(), QLocale::Japanese);
        EXPECT_EQ(rebuilds, 1);
    }
    L10n::setCurrent(LocalePreference::zh); // the view is gone: nothing is called
    EXPECT_EQ(rebuilds, 1);
    L10n::configure({});
}

} // namespace
} // namespace tovra::host
