// The plain containers: HStack, VStack, Section, DataForm, Spacer and Divider, and the tray's
// label and popover stacks. Each lays out the flow items of its children with arrangeStack.
#pragma once

#include "TovraNativeRuntime/components/common/flow.h"

class QBoxLayout;

namespace tovra::native {

// A box of the node's children, laid out again only when its items or arrangement change.
class StackView : public ComponentView {
public:
    StackView(QWidget *parent, Qt::Orientation axis);
    void applyProps(const Object &props, const std::vector<std::string> &changed) override;
    void renderChildren(Reconciler &r, const Node &node, const Object &props) override;

protected:
    // How the children are arranged; the items before them (a title) come from leading().
    virtual StackArrangement arrangement(const Object &props) const = 0;
    virtual void leading(std::vector<FlowItem> &) const {}
    // Whether the stack stretches to the width offered to it (its own full-width rule).
    virtual bool fillsWidth(const Node &, const Object &) const { return false; }
    // The style of the class names; none for views that take no style.
    virtual bool styled() const { return true; }
    QBoxLayout *box() const { return box_; }

private:
    QBoxLayout *box_;
    std::vector<FlowItem> laidOut_;
    StackArrangement last_;
    bool arranged_ = false;
};

void registerStackViews(DispatchTable &table);

} // namespace tovra::native
