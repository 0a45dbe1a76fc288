#include "TovraNativeRuntime/components/common/flow.h"

#include <QBoxLayout>
#include <QWidget>

namespace tovra::native {

void appendFlowItems(const ChildList &list, std::vector<FlowItem> &out) {
    for (const auto &slot : list) {
        if (!slot || !slot->view)
            continue;
        if (auto *t = dynamic_cast<TransparentView *>(slot->view.get())) {
            t->appendFlow(out);
            continue;
        }
        if (QWidget *w = slot->view->widget())
            out.push_back(FlowItem{w, slot->view.get(), slot->node.get()});
    }
}

std::vector<FlowItem> flowItems(const ChildList &list) {
    std::vector<FlowItem> out;
    out.reserve(list.size());
    appendFlowItems(list, out);
    return out;
}

Qt::Alignment qtAlignment(layout::HAlign a) {
    switch (a) {
    case layout::HAlign::center: return Qt::AlignHCenter;
    case layout::HAlign::trailing: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

Qt::Alignment qtAlignment(layout::VAlign a) {
    switch (a) {
    case layout::VAlign::top:
    // Box layouts know no text baseline; tops line up texts of one size alike.
    case layout::VAlign::baseline: return Qt::AlignTop;
    case layout::VAlign::bottom: return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
    }
}

void arrangeStack(QBoxLayout *box, const std::vector<FlowItem> &items, const StackArrangement &a) {
    while (box->count() > 0)
        delete box->takeAt(0);
    box->setSpacing(0);
    bool horizontal = a.axis == Qt::Horizontal;
    // Fixed gaps go between neighbours only, flexible spacers counting as neighbours, so that
    // the packing stretch at the end adds no gap of its own.
    bool first = true;
    auto gap = [&] {
        if (!first)
            box->addSpacing(a.spacing);
        first = false;
    };
    auto flexible = [&] {
        gap();
        box->addStretch(1);
    };
    if (a.justify == layout::Justify::end || a.justify == layout::Justify::center)
        flexible();
    bool anyStretch = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const FlowItem &it = items[i];
        if (auto *axis = dynamic_cast<AxisAware *>(it.view))
            axis->setAxis(a.axis);
        // A greedy widget (an expanding one: a lazy list, a grid, a line edit) takes the width
        // as the children that ask for it do.
        bool fills = (it.node && layout::nodeWantsHFill(*it.node)) ||
                     (it.widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        bool isSpacer = it.node && it.node->type == "Spacer";
        gap();
        if (horizontal && it.node && it.node->type == "Divider") {
            // Upright, the row's height, and no wider than its line.
            box->addWidget(it.widget, 0, Qt::Alignment());
        } else if (horizontal) {
            box->addWidget(it.widget, fills ? 1 : 0, a.cross);
            anyStretch |= fills;
        } else {
            // At the top of its place and no taller than its content (for a wrapped text or a
            // column holding one, its height at the width it gets), unless it asks to grow.
            Qt::Alignment al = fills ? Qt::Alignment() : a.cross;
            bool grows = !isSpacer && (it.widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
            if ((!isSpacer || !a.spacersGrow) && !grows)
                al |= Qt::AlignTop;
            const bool spacerGrows = isSpacer && a.spacersGrow;
            box->addWidget(it.widget, spacerGrows ? 1 : 0, al);
            anyStretch |= spacerGrows || grows;
        }
        if (a.justify == layout::Justify::spread && i + 1 < items.size())
            flexible();
    }
    if (a.justify == layout::Justify::center)
        flexible();
    // A row is packed at the start by the layout's own alignment: a stretch would make it
    // count as growing along the axis, and take space from its neighbours. A column is packed
    // by a stretch at its end (stacks hold their height at most to their content by their
    // size policy): a layout aligned to the top gives its children their single-line heights
    // and cuts wrapped text.
    Qt::Alignment pack;
    if (a.justify == layout::Justify::none && !anyStretch) {
        if (horizontal)
            pack = Qt::AlignLeft;
        else
            box->addStretch(1);
    }
    if (box->alignment() != pack)
        box->setAlignment(pack);
}

bool flowChanged(std::vector<FlowItem> &laidOut, const std::vector<FlowItem> &items) {
    bool same = laidOut.size() == items.size();
    for (size_t i = 0; same && i < items.size(); ++i)
        same = laidOut[i].widget == items[i].widget && laidOut[i].node == items[i].node;
    if (same)
        return false;
    laidOut = items;
    return true;
}

} // namespace tovra::native
