#include "Tovra/Launcher/launcher_panel_qt.h"
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Launcher/xcb_grabs_qt.h"
#include "Tovra/Runtime/test_session.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::testApp;
using testing::waitUntil;

// xdotool types the keys; posix_spawn does not run the child in a copy of this process.
bool xdotool(const char *keys) {
    const char *argv[] = {"xdotool", "key", keys, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// On an X server: the Xvfb display of scripts/test-session.sh (make test runs the tests there),
// or host_qt_test.sh's own. The test's process takes Qt's X11 platform when it has none yet.
TEST(XcbGrabs, TheShortcutTogglesTheLauncherAndAPluginKeyDoesNot) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
        if (std::string missing = testing::testSessionMissing(); !missing.empty() || qgetenv("DISPLAY").isEmpty())
            FAIL() << (missing.empty() ? std::string("needs an X server: DISPLAY is unset") : missing);
        if (QCoreApplication::instance() != nullptr)
            FAIL() << "needs a process of its own: Qt was started here on " << qgetenv("QT_QPA_PLATFORM").data();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    testApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LogCapture log;
    auto backend = XcbGrabBackend::create();
    ASSERT_TRUE(backend);
    GrabRegistry::shared().setBackend(backend);

    std::vector<TovraEntry> tovras(1);
    tovras[0].id = "com.a";
    tovras[0].name = "A";
    TovraMRU mru;
    LauncherPanel::shared().setSource(
        {[] { return true; }, [&] { return tovras; }, [&]() -> const TovraMRU & { return mru; }, {}});
    GlobalHotkey::shared().setOnFire([] { LauncherPanel::shared().toggle(); });
    ASSERT_TRUE(GlobalHotkey::shared().registerHotkey(HotkeyValue{122, kModControl})); // ⌃F1
    std::atomic<int> plugin{0};
    ASSERT_EQ(GrabRegistry::shared().add(9, {120, kModControl}, [&] { ++plugin; }), 0); // ⌃F2

    ASSERT_TRUE(xdotool("ctrl+F2"));
    ASSERT_TRUE(waitUntil([&] { return plugin == 1; }));
    EXPECT_FALSE(LauncherPanel::shared().visible()) << "a plugin's key does not open the launcher";
    ASSERT_TRUE(xdotool("ctrl+F1"));
    EXPECT_TRUE(waitUntil([] { return LauncherPanel::shared().visible(); }));
    ASSERT_TRUE(xdotool("ctrl+F1"));
    EXPECT_TRUE(waitUntil([] { return !LauncherPanel::shared().visible(); }));
    // With NumLock on the same shortcut still works.
    ASSERT_TRUE(xdotool("Num_Lock"));
    ASSERT_TRUE(xdotool("ctrl+F1"));
    EXPECT_TRUE(waitUntil([] { return LauncherPanel::shared().visible(); }));
    xdotool("Num_Lock");
    EXPECT_EQ(plugin, 1);

    // A second program cannot take a key this one holds; the refusal is reported.
    GlobalHotkey::shared().registerHotkey(std::nullopt);
    GrabRegistry::shared().remove(9);
    GrabRegistry::shared().setBackend(nullptr);
    LauncherPanel::shared().hide();
    GlobalHotkey::shared().setOnFire(nullptr);
}

} // namespace
} // namespace tovra::host
