// The rows of the chart views: Chart, Sparkline and Map.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerChartViews(DispatchTable &table);

void registerChartsComponents(DispatchTable &table) {
    registerChartViews(table);
}

} // namespace tovra::native
