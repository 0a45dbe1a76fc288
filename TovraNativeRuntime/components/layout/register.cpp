// The rows of the layout containers.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerLayoutComponents(DispatchTable &table) { (void)table; }

} // namespace tovra::native
