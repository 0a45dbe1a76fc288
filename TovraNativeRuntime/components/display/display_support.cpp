#include "TovraNativeRuntime/components/display/display_support.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"
#include "core/base/log.h"

#include <QDesktopServices>
#include <QEvent>
#include <QPainter>
#include <QUrl>

namespace tovra::native {

QColor toQColor(const Rgba &c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

QColor toQColor(const DynamicColor &c, double alpha) {
    Rgba v = c.resolve(currentAppearance());
    v.a *= alpha;
    return toQColor(v);
}

QColor tokenColor(std::string_view token, double alpha) {
    return toQColor(TvTheme::token(token).value_or(DynamicColor{}), alpha);
}

bool openLink(const RenderContext &ctx, std::string_view href) {
    const QUrl url(qs(href), QUrl::StrictMode);
    if (!mayOpenURL(href) || !url.isValid()) {
        // The text is outside input: only its length goes into the log.
        log::info("native", "a link that is no web or mail address was not opened (" + std::to_string(href.size()) +
                                " bytes)");
        return false;
    }
    if (ctx.openURL)
        ctx.openURL(std::string(href));
    else
        QDesktopServices::openUrl(url);
    return true;
}

IconLabel::IconLabel(QWidget *parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconLabel::setIcon(std::string_view symbol, int px, std::optional<QColor> colour) {
    const QString s = qs(symbol);
    if (s == symbol_ && px == px_ && colour == colour_ && !pixmap().isNull() == !s.isEmpty())
        return;
    symbol_ = s;
    px_ = px;
    colour_ = colour;
    markIcon(this, symbol);
    redraw();
}

void IconLabel::changeEvent(QEvent *e) {
    QLabel::changeEvent(e);
    if (!colour_ && (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange))
        redraw();
}

void IconLabel::paintEvent(QPaintEvent *) {
    const QPixmap pm = pixmap();
    if (pm.isNull())
        return;
    QPainter p(this);
    const QSizeF s = pm.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

void IconLabel::redraw() {
    if (symbol_.isEmpty()) {
        clear();
        setFixedSize(0, 0);
        return;
    }
    const QColor c = colour_ ? *colour_ : palette().color(QPalette::WindowText);
    setPixmap(tovra::icons::iconPixmap(symbol_, px_, c));
    setFixedSize(px_, px_);
}

} // namespace tovra::native
