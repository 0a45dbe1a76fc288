// The rows of the display components.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerDisplayComponents(DispatchTable &table) {
    registerBadgeViews(table);
    registerBarViews(table);
    registerCardViews(table);
    registerLinkViews(table);
    registerPictureViews(table);
}

} // namespace tovra::native
