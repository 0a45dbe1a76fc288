// The rows of the overlays: modal and drawer.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerSheetViews(DispatchTable &table);

void registerOverlaysComponents(DispatchTable &table) { registerSheetViews(table); }

} // namespace tovra::native
