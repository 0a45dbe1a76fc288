// Tray: the content of its popover slot, drawn straight into the enclosing container.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"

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
    }
};

} // namespace

void registerTrayView(DispatchTable &table) { table.registerFactory("Tray", factoryOf<TrayView>()); }

} // namespace tovra::native
