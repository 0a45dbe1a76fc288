// The rows of the overlays: modal and drawer, menus, popovers and tooltips.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerSheetViews(DispatchTable &table);
void registerMenuViews(DispatchTable &table);

void registerOverlaysComponents(DispatchTable &table) {
    registerSheetViews(table);
    registerMenuViews(table);
}

} // namespace tovra::native
