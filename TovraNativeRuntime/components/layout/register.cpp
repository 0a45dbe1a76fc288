// The rows of the layout containers: stacks, grid, page, tray, router, tabs, accordion and show.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/layout/stacks.h"

namespace tovra::native {

void registerGridView(DispatchTable &table);
void registerPageView(DispatchTable &table);
void registerTrayView(DispatchTable &table);
void registerRouterView(DispatchTable &table);
void registerTabsViews(DispatchTable &table);
void registerAccordionViews(DispatchTable &table);

void registerLayoutComponents(DispatchTable &table) {
    registerStackViews(table);
    registerGridView(table);
    registerPageView(table);
    registerTrayView(table);
    registerRouterView(table);
    registerTabsViews(table);
    registerAccordionViews(table);
}

} // namespace tovra::native
