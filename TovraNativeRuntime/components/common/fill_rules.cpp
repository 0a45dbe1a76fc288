#include "TovraNativeRuntime/components/common/fill_rules.h"

#include "TovraNativeRuntime/components/common/props_rules.h"
#include "TovraNativeRuntime/core/props.h"

#include <array>

namespace tovra::native::layout {

VAlign hStackAlign(const std::optional<std::string> &word) {
    if (!word)
        return VAlign::center;
    if (*word == "start" || *word == "top")
        return VAlign::top;
    if (*word == "end" || *word == "bottom")
        return VAlign::bottom;
    if (*word == "baseline")
        return VAlign::baseline;
    return VAlign::center;
}

HAlign vStackAlign(const std::optional<std::string> &word) {
    if (!word)
        return HAlign::leading;
    if (*word == "center")
        return HAlign::center;
    if (*word == "end" || *word == "trailing" || *word == "right")
        return HAlign::trailing;
    return HAlign::leading;
}

Justify justifyOf(std::string_view w) {
    if (w == "between" || w == "around" || w == "evenly")
        return Justify::spread;
    if (w == "end" || w == "right" || w == "bottom")
        return Justify::end;
    if (w == "center")
        return Justify::center;
    return Justify::none;
}

bool isSpreadJustify(std::string_view w) { return justifyOf(w) != Justify::none; }

StackValues stackValues(const Object &props) {
    StackValues v;
    auto p = props::HStackProps::decode(props);
    v.style = parseTovraStyle(p.className ? std::optional<std::string_view>(*p.className) : std::nullopt);
    if (v.style.gap)
        v.spacing = double(*v.style.gap) * 4.0;
    else if (p.gap)
        v.spacing = *p.gap;
    v.justify = v.style.justify ? *v.style.justify : p.justify.value_or("");
    v.align = v.style.align ? v.style.align : p.align;
    return v;
}

bool classWantsFill(std::string_view c) {
    if (c.find("w-full") != c.npos || c.find("flex-1") != c.npos || c.find("grow") != c.npos)
        return true;
    size_t i = 0;
    while (i < c.size()) {
        size_t j = c.find(' ', i);
        if (j == c.npos)
            j = c.size();
        // An aligned text takes the full width offered, its lines aligned in it.
        const std::string_view t = c.substr(i, j - i);
        if (t == "flex" || t == "text-left" || t == "text-center" || t == "text-right")
            return true;
        i = j + 1;
    }
    return false;
}

bool isWideHFillType(std::string_view type) {
    static constexpr std::array<std::string_view, 21> kWide = {
        "Chart", "Map",  "DataList", "Table",  "Progress", "Meter",       "Markdown",   "CodeBlock", "Tabs",   "Divider", "Card",
        "Section", "Router", "DataForm", "Input", "Textarea", "Select", "NumberField", "DatePicker", "Slider", "RadioGroup"};
    for (std::string_view t : kWide)
        if (t == type)
            return true;
    return false;
}

namespace {

enum class Width { none, fixed, full };

Width widthOf(const TovraStyle &s) {
    if (!s.w)
        return Width::none;
    switch (s.w->kind) {
    case TovraDimension::Case::spacing:
    case TovraDimension::Case::px: return Width::fixed;
    case TovraDimension::Case::full:
    case TovraDimension::Case::screen: return Width::full;
    default: return Width::none;
    }
}

bool anyChildWants(const std::optional<std::vector<NodePtr>> &children) {
    if (!children)
        return false;
    for (const NodePtr &c : *children)
        if (c && nodeWantsHFill(*c))
            return true;
    return false;
}

bool decoratedOrWide(const TovraStyle &s) {
    if (s.bg || s.gradient || s.bgSemantic || s.borderColor || s.borderWidth)
        return true;
    return widthOf(s) != Width::none;
}

} // namespace

bool nodeWantsHFill(const Node &node) {
    auto cls = rawText(node, "className");
    if (cls && classWantsFill(*cls))
        return true;
    if (node.type == "Spacer")
        return true;
    // A skeleton without a width of its own is as wide as it is offered, in a row too.
    if (node.type == "Skeleton") {
        const Value *w = node.props ? node.props->find("width") : nullptr;
        return !w || w->isNull();
    }
    if (node.type == "HStack" || node.type == "VStack") {
        TovraStyle s = nodeClassStyle(node);
        Width w = widthOf(s);
        if (w == Width::full)
            return true;
        if (w == Width::fixed)
            return false;
        if (node.type == "HStack") {
            std::string j = s.justify ? *s.justify : rawText(node, "justify").value_or("");
            if (isSpreadJustify(j))
                return true;
        } else if (s.align && *s.align == "stretch") {
            return true;
        }
        return anyChildWants(node.children);
    }
    return isWideHFillType(node.type);
}

bool hstackFillsWidth(const TovraStyle &style, const std::optional<std::vector<NodePtr>> &children,
                      std::string_view justify) {
    if (isSpreadJustify(justify) || decoratedOrWide(style))
        return true;
    return anyChildWants(children);
}

bool vstackFillsWidth(const TovraStyle &style, const std::optional<std::vector<NodePtr>> &children) {
    if ((style.align && *style.align == "stretch") || decoratedOrWide(style))
        return true;
    return anyChildWants(children);
}

bool isOverlayChild(const Node &node) {
    TovraStyle s = nodeClassStyle(node);
    return s.position && (*s.position == "fixed" || *s.position == "absolute");
}

bool containsBottomTabs(const Node &node) {
    if (node.type == "Tabs") {
        auto pos = rawText(node, "position");
        return pos && *pos == "bottom";
    }
    if (node.type == "DataScope" && node.children) {
        for (const NodePtr &c : *node.children)
            if (c && containsBottomTabs(*c))
                return true;
    }
    return false;
}

} // namespace tovra::native::layout
