// How containers lay out the views of their children. Some views draw no container of their
// own (a loop, a data scope, the tray): their rows take their places directly in the
// enclosing container. Such a view is a TransparentView: its widget stays hidden, the widgets
// of its rows are made under the container's widget, and a container lays out the flow items
// of its list (flowItems) rather than the slots' widgets.
#pragma once

#include "TovraNativeRuntime/components/common/fill_rules.h"
#include "TovraNativeRuntime/widgets/component.h"

#include <Qt>

#include <vector>

class QBoxLayout;

namespace tovra::native {

struct FlowItem {
    QWidget *widget = nullptr;
    ComponentView *view = nullptr;
    const Node *node = nullptr;
};

class TransparentView {
public:
    virtual ~TransparentView() = default;
    // The items of the view's rows, in order (transparent ones already flattened).
    virtual void appendFlow(std::vector<FlowItem> &out) const = 0;
};

// A view whose drawing depends on the axis of the stack it sits in (a spacer's minimum
// length, a divider's direction).
class AxisAware {
public:
    virtual ~AxisAware() = default;
    virtual void setAxis(Qt::Orientation axis) = 0;
};

std::vector<FlowItem> flowItems(const ChildList &list);
void appendFlowItems(const ChildList &list, std::vector<FlowItem> &out);

// A row or column as the stacks draw it: children `spacing` apart, flexible spacers for the
// justify word, children that want the width (nodeWantsHFill) stretched along a row and
// given the full width of a column, the others aligned by `cross` (a vertical alignment
// for a row, a horizontal one for a column). Without justify spacers the content is packed
// at the start.
struct StackArrangement {
    Qt::Orientation axis = Qt::Vertical;
    int spacing = 8;
    layout::Justify justify = layout::Justify::none;
    Qt::Alignment cross;
    // Whether the spacers of a column take the height it has beyond its content (a page that
    // scrolls has none to give: its spacers keep their minimum lengths).
    bool spacersGrow = true;
    bool operator==(const StackArrangement &) const = default;
};
void arrangeStack(QBoxLayout *box, const std::vector<FlowItem> &items, const StackArrangement &a);

Qt::Alignment qtAlignment(layout::HAlign a);
Qt::Alignment qtAlignment(layout::VAlign a);

// Lays out the items again when they differ from those laid out last (kept in `laidOut`):
// the rows of a transparent child may come and go without the container's list changing.
bool flowChanged(std::vector<FlowItem> &laidOut, const std::vector<FlowItem> &items);

} // namespace tovra::native
