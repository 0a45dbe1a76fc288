#include "Tovra/InstallDialog/install_dialog_qt.h"
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Runtime/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>

#include <filesystem>

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::savePicture;

TEST(InstallDialogQt, TheBuiltDialogIsAnsweredAsAUserWould) {
    testing::testApp();
    LogCapture log;
    auto s = InstallSummary::decode(
        R"({"id":"com.x","version":"1.0","sha256":"ab","permissions":[],"has_jobs":false,"min_runtime":"9.0"})");
    ASSERT_TRUE(s);
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    QtInstallDialogs d;
    ::setenv("TOVRA_TEST_CONFIRM", "approve", 1);
    EXPECT_TRUE(d.confirm(*s, png.toStdString()));
    EXPECT_TRUE(log.has("[install-dlg] confirm shown: Install com.x v1.0? (icon); answering approve"));
    ::setenv("TOVRA_TEST_CONFIRM", "decline", 1);
    EXPECT_FALSE(d.confirm(*s, std::string("not an image")));
    EXPECT_TRUE(log.has("Install com.x v1.0? (no icon); answering decline"));
    d.warnNewer(*s, "0.1.5");
    EXPECT_TRUE(log.has("[install-dlg] warning shown: \u201ccom.x\u201d requires a newer Tovra This tovra needs Tovra "
                        "9.0 or later. You have 0.1.5. Update Tovra and try again."));
    ::unsetenv("TOVRA_TEST_CONFIRM");
    // Offscreen no user can see, so none could answer: declined at once, not waited on.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(d.confirm(*s, std::nullopt));
    EXPECT_TRUE(log.has("[install-dlg] no display to show the dialog; declined com.x"));
    d.warnNewer(*s, "0.1.5");
    EXPECT_TRUE(log.has("[install-dlg] no display to show the warning: \u201ccom.x\u201d requires a newer Tovra"));
}

// The dialog as the user sees it with its Details open, written beside the test for a look:
// the plugins a package requires stand under its permissions.
TEST(InstallDialogQt, TheDetailsNameTheRequiredPlugins) {
    testing::testApp();
    auto s = InstallSummary::decode(R"({"id":"com.files","version":"1.2","sha256":"0123456789abcdef","permissions":)"
                                    R"(["fs:read"],"has_jobs":false,"stdio_capabilities":[],"required_plugins":["fs","oauth"]})");
    ASSERT_TRUE(s);
    QMessageBox box;
    fillConfirmBox(box, *s, std::nullopt);
    EXPECT_NE(box.detailedText().toStdString().find("Plugins it uses\n    fs\n    oauth"), std::string::npos);
    box.show();
    QAbstractButton *details = nullptr;
    for (QAbstractButton *b : box.findChildren<QAbstractButton *>())
        if (box.buttonRole(b) == QMessageBox::ActionRole)
            details = b;
    ASSERT_NE(details, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(details->text(), "Details") << "the text tables' word, not the toolkit's";
    details->click();
    QApplication::processEvents();
    EXPECT_EQ(details->text(), "Details") << "also once open";
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    savePicture(box.grab(), "install_confirm_plugins.png");
    box.hide();
}

} // namespace
} // namespace tovra::host
