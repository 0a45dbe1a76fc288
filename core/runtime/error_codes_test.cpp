#include "core/runtime/error_codes.h"

#include <gtest/gtest.h>

namespace tovra::runtime {
namespace {

TEST(ErrorCodeTest, OwnCodesAndInternal) {
    EXPECT_EQ(errorCode(Error::NotFoundTovra), "NOT_FOUND_TOVRA");
    EXPECT_EQ(errorCode(Error::PluginVersionUnsatisfied), "PLUGIN_VERSION_UNSATISFIED");
    EXPECT_EQ(errorCode(Error::ResourceTooLarge), "RESOURCE_TOO_LARGE");
    EXPECT_EQ(errorCode(Error::NoSession), "NO_SESSION");
    for (Error e : {Error::PrepareFailed, Error::BindFailed, Error::StepFailed, Error::ExecFailed, Error::Constraint,
                    Error::OutOfMemory, Error::Internal, Error::BadJson, Error::IoError})
        EXPECT_EQ(errorCode(e), "INTERNAL") << errorName(e);
    // Every own code is the upper-snake form of its name.
    for (Error e : {Error::ValidationManifest, Error::ValidationUi, Error::NotFoundCollection, Error::ConflictStaleUpdate,
                    Error::PermissionUnknown, Error::FeatureNotAvailable, Error::PluginDispatch})
        EXPECT_EQ(errorCode(e), upperSnake(errorName(e)));
    EXPECT_EQ(runtimeCodes().size(), 22u);
}

} // namespace
} // namespace tovra::runtime
