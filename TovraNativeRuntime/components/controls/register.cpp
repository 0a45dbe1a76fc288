// The rows of the form controls.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerControlsComponents(DispatchTable &table) {
    registerButtons(table);
    registerTextFields(table);
    registerToggles(table);
    registerPickers(table);
    registerValueFields(table);
    registerChoiceGroups(table);
}

} // namespace tovra::native
