// The base of the views that draw no container of their own (see flow.h): a hidden widget
// that holds the place, with the rows' widgets made under the enclosing container's widget.
#pragma once

#include "TovraNativeRuntime/components/common/flow.h"

#include <QPointer>

#include <string>

namespace tovra::native {

class TransparentBase : public ComponentView, public TransparentView {
public:
    explicit TransparentBase(QWidget *parent);
    void applyProps(const Object &, const std::vector<std::string> &) override {}
    // The items of the named child lists, in the order given.
    void appendFlow(std::vector<FlowItem> &out) const override;

protected:
    // Where the rows' widgets go: the container the view sits in.
    QWidget *container() const { return container_.data(); }
    void setFlowLists(std::vector<std::string> names) { lists_ = std::move(names); }

private:
    QPointer<QWidget> container_;
    std::vector<std::string> lists_ = {"children"};
};

} // namespace tovra::native
