// The one application object and the core (the evaluation handle) that all component tests
// of the binary share, with the test views and every component folder's rows registered.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tovra::native;

namespace {

class Env : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_native_components";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QApplication(argc, argv);
        char tmpl[] = "/tmp/tovra-components-XXXXXX";
        dir_ = mkdtemp(tmpl);
        core_ = tovra_open(dir_.c_str());
        EvaluatorHandleAccess::install(core_);
        registerTestViews();
        registerComponentViews();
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
