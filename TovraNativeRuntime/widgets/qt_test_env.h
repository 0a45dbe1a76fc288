// The one application object and the core (the evaluation handle) that all Qt tests of a test
// program share: offscreen, on a data directory of its own, removed at the end.
#pragma once

#include "TovraNativeRuntime/core/prop_resolver.h"
#include "core/tovra.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace tovra::native {

class QtTestEnv : public ::testing::Environment {
public:
    // `name` is the program's name (argv[0]); `registerViews` runs once the core is installed.
    QtTestEnv(const char *name, std::function<void()> registerViews)
        : name_(name), registerViews_(std::move(registerViews)) {}

    void SetUp() override {
        static int argc = 1;
        static char *argv[] = {const_cast<char *>(name_), nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QApplication(argc, argv);
        std::string tmpl = std::string("/tmp/") + name_ + "-XXXXXX";
        dir_ = mkdtemp(tmpl.data());
        core_ = tovra_open(dir_.c_str());
        EvaluatorHandleAccess::install(core_);
        if (registerViews_)
            registerViews_();
    }
    void TearDown() override {
        EvaluatorHandleAccess::install(nullptr);
        if (core_)
            tovra_close(core_);
        delete app_;
        std::filesystem::remove_all(dir_);
    }

private:
    const char *name_;
    std::function<void()> registerViews_;
    QApplication *app_ = nullptr;
    void *core_ = nullptr;
    std::string dir_;
};

} // namespace tovra::native
