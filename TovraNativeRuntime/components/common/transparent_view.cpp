#include "TovraNativeRuntime/components/common/transparent_view.h"

namespace tovra::native {

TransparentBase::TransparentBase(QWidget *parent) : ComponentView(new QWidget(parent)), container_(parent) {
    widget()->setFixedSize(0, 0);
    widget()->hide();
    // The census reads such a node through the nodes drawn for it.
    widget()->setProperty("tovraTransparent", true);
}

void TransparentBase::appendFlow(std::vector<FlowItem> &out) const {
    for (const std::string &name : lists_)
        appendFlowItems(const_cast<TransparentBase *>(this)->childList(name), out);
}

} // namespace tovra::native
