#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/widgets/appearance.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

using namespace tovra::native;

// A dark palette is taken for dark, its colours become the system colours of that side, and
// the monitor hears of the change.
TEST(Appearance, PaletteChangeFeedsTheThemeAndTheMonitor) {
    watchApplicationPalette();
    QPalette old = QApplication::palette();
    uint64_t gen = AppearanceMonitor::shared().accentGeneration();
    QPalette dark = old;
    dark.setColor(QPalette::Window, QColor(20, 20, 24));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Highlight, QColor(255, 0, 128));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_GT(AppearanceMonitor::shared().accentGeneration(), gen);
    auto accent = TvTheme::token("accent");
    ASSERT_TRUE(accent);
    EXPECT_NEAR(accent->dark.r, 1.0, 1e-6);
    EXPECT_NEAR(accent->dark.g, 0.0, 1e-6);
    QApplication::setPalette(old);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentAppearance(), Appearance::light);
}
