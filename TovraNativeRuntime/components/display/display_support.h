// What the text and display views share on the widget side: theme colours as QColors, the
// link opener that lets only web and mail addresses through, and the icon label.
#pragma once

#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/widgets/component.h"

#include <QColor>
#include <QLabel>
#include <QString>

#include <optional>
#include <string_view>

namespace tovra::native {

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A theme colour in the palette's appearance, its alpha scaled by alpha.
QColor toQColor(const DynamicColor &c, double alpha = 1);
QColor toQColor(const Rgba &c);
// A theme token by name ("fg", "accent" ...) as a QColor.
QColor tokenColor(std::string_view token, double alpha = 1);

// Opens href through the context's opener when it is a web or mail address; anything else
// (a file: URL, another program's scheme, a relative path) opens nothing and logs one line.
// True when it was handed on.
bool openLink(const RenderContext &ctx, std::string_view href);

// A symbol of the icon set drawn at a pixel size in a colour, or, with no colour, in the
// colour of the surroundings (the palette's text colour, followed when it changes).
class IconLabel : public QLabel {
public:
    explicit IconLabel(QWidget *parent);
    // An empty symbol draws nothing and takes no space.
    void setIcon(std::string_view symbol, int px, std::optional<QColor> colour);
    const QString &symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent *e) override;
    // The pixmap straight onto the widget: no frame, no style pass (a screen may hold hundreds).
    void paintEvent(QPaintEvent *) override;

private:
    void redraw();
    QString symbol_;
    int px_ = 16;
    std::optional<QColor> colour_;
};

} // namespace tovra::native
