// The rows of the collection views: data list, pagination, loops, data scopes and tables.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerDataListView(DispatchTable &table);
void registerPaginationView(DispatchTable &table);
void registerLoopViews(DispatchTable &table);
void registerTableViews(DispatchTable &table);

void registerCollectionsComponents(DispatchTable &table) {
    registerDataListView(table);
    registerPaginationView(table);
    registerLoopViews(table);
    registerTableViews(table);
}

} // namespace tovra::native
