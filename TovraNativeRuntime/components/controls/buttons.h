// The Button's looks: the chrome of a button without classes and the class look of one with.
#pragma once

#include "TovraNativeRuntime/core/style.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace tovra::native {

// The system colour of a button colour name in sRGB bytes, alpha 255: the accent for
// "primary" and any other name.
std::optional<TovraColor> tovraColorForButtonColor(std::string_view color);

// Paddings in px and the fill, text and border colours of the built-in chrome.
struct ButtonChrome {
    int hPad = 13, vPad = 7;
    QColor fill, text, border;
};
ButtonChrome buttonChrome(std::string_view variant, std::string_view color, bool pressed, std::string_view size);

// With a className: white text or the foreground colour, a background in place of the
// style's own (a solid coloured button whose classes give none), or the floating circle.
struct ButtonClassLook {
    bool whiteText = false, floating = false;
    std::optional<TovraColor> background;
};
ButtonClassLook buttonClassLook(std::string_view color, std::string_view variant, const TovraStyle &style);

} // namespace tovra::native
