// The rows of the text components.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/components/texts/text_views.h"
#include "TovraNativeRuntime/widgets/component.h"

namespace tovra::native {

void registerTextsComponents(DispatchTable &table) {
    registerTextViews(table);
    registerMarkdownView(table);
}

} // namespace tovra::native
