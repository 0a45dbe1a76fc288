// The one application object and the core (the evaluation handle) that all widget tests of
// the binary share, with the test views registered.
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tovra::native;

namespace {

// One application and one core (the evaluation handle) for all tests of the binary.
class Env : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_native_widgets";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QApplication(argc, argv);
        char tmpl[] = "/tmp/tovra-widgets-XXXXXX";
        dir_ = mkdtemp(tmpl);
        core_ = tovra_open(dir_.c_str());
        EvaluatorHandleAccess::install(core_);
        registerTestViews();
        // Tests that watch a transition switch them on for themselves.
        setOverlayAnimations(false);
    }
    void TearDown() override {
        EvaluatorHandleAccess::install(nullptr);
        if (core_)
            tovra_close(core_);
        delete app_;
        std::filesystem::remove_all(dir_);
    }

private:
    QApplication *app_ = nullptr;
    void *core_ = nullptr;
    std::string dir_;
};

const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

} // namespace
