// The one application object and the core that all widget tests of the binary share, with the
// test views registered.
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/qt_test_env.h"
#include "TovraNativeRuntime/widgets/test_views.h"

using namespace tovra::native;

namespace {

const auto *env = ::testing::AddGlobalTestEnvironment(new QtTestEnv("test_native_widgets", [] {
    registerTestViews();
    // Tests that watch a transition switch them on for themselves.
    setOverlayAnimations(false);
}));

} // namespace
