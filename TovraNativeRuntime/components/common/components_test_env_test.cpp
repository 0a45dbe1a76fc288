// The one application object and the core that all component tests of the binary share, with
// the test views and every component folder's rows registered.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/widgets/qt_test_env.h"
#include "TovraNativeRuntime/widgets/test_views.h"

using namespace tovra::native;

namespace {

const auto *env = ::testing::AddGlobalTestEnvironment(new QtTestEnv("test_native_components", [] {
    registerTestViews();
    registerComponentViews();
}));

} // namespace
