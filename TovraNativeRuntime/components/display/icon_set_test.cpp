#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tovra::native;

// Every UI icon name, and every symbol a view names itself, has its own drawing in the set.
TEST(IconSet, EveryNameDrawsItsBundledSymbol) {
    for (std::string_view n : iconNames())
        EXPECT_TRUE(tovra::icons::hasIcon(QString::fromUtf8(sfSymbol(n).data(), qsizetype(sfSymbol(n).size()))))
            << n << " -> " << sfSymbol(n);
    for (const char *s : {"chevron.left", "chevron.right", "xmark", "xmark.circle.fill", "arrow.up.right", "photo",
                          "info.circle", "ellipsis", "checkmark"})
        EXPECT_TRUE(tovra::icons::hasIcon(s)) << s;

    // The sheet: each name at 16 px beside its name.
    const auto names = iconNames();
    const int cols = 4, rowH = 22, colW = 210;
    QImage sheet(cols * colW, int((names.size() + cols - 1) / cols) * rowH + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    p.setFont(f);
    for (size_t i = 0; i < names.size(); ++i) {
        const int x = int(i % cols) * colW + 6, y = int(i / cols) * rowH + 4;
        const QString symbol = QString::fromUtf8(sfSymbol(names[i]).data(), qsizetype(sfSymbol(names[i]).size()));
        p.drawPixmap(x, y + 2, tovra::icons::iconPixmap(symbol, 16, QColor(20, 20, 20), 1));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRect(x + 22, y, colW - 28, rowH), Qt::AlignVCenter,
                   QString::fromUtf8(names[i].data(), qsizetype(names[i].size())));
    }
    p.end();
    if (const char *out = getenv("TOVRA_WIDGETS_PNG_DIR")) {
        EXPECT_TRUE(sheet.save(QString(out) + "/icons_137.png"));
    }
}
