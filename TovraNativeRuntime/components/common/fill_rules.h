// The layout rules of rows and columns, toolkit-free: which spacing applies, how the
// alignment and justification words read, and when a stack stretches to the full width
// offered to it (a look ahead into the children's types and class names, without drawing).
#pragma once

#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/style.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native::layout {

enum class VAlign { top, center, bottom, baseline };
enum class HAlign { leading, center, trailing };

VAlign hStackAlign(const std::optional<std::string> &word);
HAlign vStackAlign(const std::optional<std::string> &word);

// What applyJustify puts around the children: flexible spacers after every child but the
// last (spread), before them (end), on both sides (center), or none.
enum class Justify { none, spread, end, center };
Justify justifyOf(std::string_view word);
bool isSpreadJustify(std::string_view word);

// The common values of a row or column: the style's members win over the props.
struct StackValues {
    TovraStyle style;
    double spacing = 8;
    std::string justify;
    std::optional<std::string> align;
};
StackValues stackValues(const Object &props);

bool classWantsFill(std::string_view className);
bool isWideHFillType(std::string_view type);
// Over the child's raw props, as the UI description writes them.
bool nodeWantsHFill(const Node &node);
bool hstackFillsWidth(const TovraStyle &style, const std::optional<std::vector<NodePtr>> &children,
                      std::string_view justify);
bool vstackFillsWidth(const TovraStyle &style, const std::optional<std::vector<NodePtr>> &children);

// The page's split: children whose class names place them "fixed" or "absolute" go above
// the column.
bool isOverlayChild(const Node &node);
// Bottom tabs among a page's flow children: Tabs with the literal position "bottom", also
// inside data scopes.
bool containsBottomTabs(const Node &node);

} // namespace tovra::native::layout
