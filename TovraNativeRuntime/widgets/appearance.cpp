#include "TovraNativeRuntime/widgets/appearance.h"

#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

namespace tovra::native {

namespace {

struct RoleOfName {
    const char *name, *token; // the desktop colour and the theme token that reads it
    QPalette::ColorRole role;
};

// Desktop colours with a palette role; the others keep the fixed table.
constexpr RoleOfName kRoles[] = {
    {"labelColor", "fg", QPalette::WindowText},
    {"secondaryLabelColor", "fg-muted", QPalette::PlaceholderText},
    {"windowBackgroundColor", "bg", QPalette::Window},
    {"controlBackgroundColor", "surface", QPalette::Base},
    {"controlAccentColor", "accent", QPalette::Highlight},
    {"separatorColor", "border", QPalette::Mid},
};

class PaletteWatcher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == qApp && e->type() == QEvent::ApplicationPaletteChange && applyApplicationPalette())
            AppearanceMonitor::shared().systemColorsChanged();
        return false;
    }
};

Rgba rgba(const QColor &c) { return Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

} // namespace

bool applyApplicationPalette() {
    QPalette p = QApplication::palette();
    Appearance ap = currentAppearance();
    bool changed = false;
    for (const auto &[name, token, role] : kRoles) {
        auto cur = TvTheme::token(token);
        if (!cur)
            continue;
        // The palette speaks for the appearance it is in; the other side stays as it was.
        DynamicColor next = *cur;
        (ap == Appearance::dark ? next.dark : next.light) = rgba(p.color(QPalette::Active, role));
        if (!(next.light == cur->light) || !(next.dark == cur->dark)) {
            setSystemColour(name, next);
            changed = true;
        }
    }
    return changed;
}

void watchApplicationPalette() {
    static PaletteWatcher *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new PaletteWatcher(qApp);
    qApp->installEventFilter(watcher);
    applyApplicationPalette();
}

} // namespace tovra::native
