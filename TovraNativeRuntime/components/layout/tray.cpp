// Tray: the content of its popover slot, drawn straight into the enclosing container.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"

#include <QVBoxLayout>

namespace tovra::native {

namespace {

class TrayView final : public TransparentBase {
public:
    using TransparentBase::TransparentBase;
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        std::optional<std::vector<NodePtr>> kids;
        if (node.popover)
            kids = node.popover->children;
        r.renderChildren(childList("children"), kids, context(), container());
        placeAtRoot();
    }

private:
    // As the root of a window (a tray popover) no container lays the rows out: the host view's
    // column takes them below the tray's own place, in order.
    void placeAtRoot() {
        QWidget *c = container();
        auto *box = c ? qobject_cast<QVBoxLayout *>(c->layout()) : nullptr;
        if (!box || !qobject_cast<NativeHostView *>(c->parentWidget()))
            return;
        std::vector<FlowItem> items = flowItems(childList("children"));
        if (!flowChanged(laidOut_, items))
            return;
        for (const FlowItem &f : items)
            box->removeWidget(f.widget);
        int at = box->indexOf(widget()) + 1;
        for (const FlowItem &f : items)
            box->insertWidget(at++, f.widget);
    }
    std::vector<FlowItem> laidOut_;
};

} // namespace

void registerTrayView(DispatchTable &table) { table.registerFactory("Tray", factoryOf<TrayView>()); }

} // namespace tovra::native
